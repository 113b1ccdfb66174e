// The ready-made dialogs: a confirmation, a prompt for one name, and a form
// whose submit may take a while (password hashing) and may fail in place.
import type { ComponentChildren } from "preact";
import { useEffect, useId, useLayoutEffect, useRef, useState } from "preact/hooks";
import { msg, shellMsg, useLanguage } from "../i18n";
import { Button } from "./Button";
import { Dialog } from "./Dialog";
import { InlineAlert, TextField } from "./fields";
import { Spinner } from "./Spinner";
import { useBusy } from "./useBusy";

const composing = (event: KeyboardEvent) => event.isComposing || event.keyCode === 229;

function report(failure: unknown): void {
  console.error(failure);
}

export interface ConfirmDialogProps {
  title: string;
  /** Line breaks are kept. */
  text: string;
  confirmLabel: string;
  danger?: boolean;
  /** Puts the focus on Cancel even when the action is not dangerous. */
  focusCancel?: boolean;
  lockExempt?: boolean;
  /** Its failure is for the caller to tell; the dialog closes either way. */
  onConfirm: () => void | Promise<void>;
  onClose: () => void;
}

export function ConfirmDialog({
  title,
  text,
  confirmLabel,
  danger = false,
  focusCancel = false,
  lockExempt,
  onConfirm,
  onClose,
}: ConfirmDialogProps) {
  useLanguage();
  const textId = useId();
  const [busy, setBusy] = useState(false);
  // Two presses before the button shows itself disabled still confirm once.
  const running = useRef(false);
  const cancelFirst = danger || focusCancel;
  const confirm = async () => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    try {
      await onConfirm();
    } catch (failure) {
      report(failure);
    } finally {
      onClose();
    }
  };
  return (
    <Dialog
      title={title}
      role={danger ? "alertdialog" : "dialog"}
      describedBy={textId}
      lockExempt={lockExempt}
      onClose={onClose}
      footer={
        <>
          <Button autofocus={cancelFirst} onClick={onClose}>
            {msg("common.cancel")}
          </Button>
          <Button variant={danger ? "danger" : "primary"} autofocus={!cancelFirst} disabled={busy} onClick={confirm}>
            {confirmLabel}
          </Button>
        </>
      }
    >
      <p class="modal-text" id={textId}>
        {text}
      </p>
    </Dialog>
  );
}

export interface PromptDialogProps {
  title: string;
  label: string;
  initial?: string;
  confirmLabel: string;
  /** Given the trimmed value; the dialog closes when it has finished. */
  onSubmit: (value: string) => void | Promise<void>;
  onClose: () => void;
}

export function PromptDialog({ title, label, initial = "", confirmLabel, onSubmit, onClose }: PromptDialogProps) {
  useLanguage();
  const [value, setValue] = useState(initial);
  const [busy, setBusy] = useState(false);
  const field = useRef<HTMLInputElement>(null);
  const trimmed = value.trim();

  // After the dialog has put the focus into the field.
  useLayoutEffect(() => {
    field.current?.select();
  }, []);

  const running = useRef(false);
  const submit = async () => {
    if (running.current || trimmed === "") return;
    running.current = true;
    setBusy(true);
    try {
      await onSubmit(trimmed);
    } catch (failure) {
      report(failure);
    } finally {
      onClose();
    }
  };
  return (
    <Dialog
      title={title}
      onClose={onClose}
      footer={
        <>
          <Button onClick={onClose}>{msg("common.cancel")}</Button>
          <Button variant="primary" disabled={trimmed === "" || busy} onClick={submit}>
            {confirmLabel}
          </Button>
        </>
      }
    >
      <TextField
        label={label}
        value={value}
        onInput={setValue}
        inputRef={field}
        autofocus
        spellcheck
        onKeyDown={(event) => {
          if (event.key === "Enter" && !composing(event)) {
            event.preventDefault();
            void submit();
          }
        }}
      />
    </Dialog>
  );
}

export interface FormField {
  key: string;
  label: string;
  secret?: boolean;
  numeric?: boolean;
  monospace?: boolean;
  /** The browser's fill hint ("current-password", "email"); off unless given. */
  autoComplete?: string;
  optional?: boolean;
}

/** A submit's way to say what went wrong; the message is shown in the form. */
export class FormError extends Error {}

export interface FormDialogProps {
  title: string;
  text?: string;
  extra?: ComponentChildren;
  fields: readonly FormField[];
  confirmLabel: string;
  danger?: boolean;
  /** Hashing ahead: says so while the submit runs. */
  slow?: boolean;
  lockExempt?: boolean;
  /** Given the values by key; closes the dialog itself on success, rejects with the message to show. */
  onSubmit: (values: Record<string, string>) => Promise<void>;
  onClose: () => void;
  /** Reads the time for the seconds counter. */
  now?: () => number;
}

export function failureMessage(failure: unknown): string {
  if (failure instanceof Error) return failure.message;
  return typeof failure === "string" ? failure : String(failure);
}

export function FormDialog({
  title,
  text,
  extra,
  fields,
  confirmLabel,
  danger = false,
  slow = false,
  lockExempt,
  onSubmit,
  onClose,
  now = Date.now,
}: FormDialogProps) {
  useLanguage();
  const [values, setValues] = useState<Record<string, string>>(() =>
    Object.fromEntries(fields.map((field) => [field.key, ""])),
  );
  const [error, setError] = useState<string | null>(null);
  const work = useBusy(now);
  const form = useRef<HTMLFormElement>(null);
  const textId = useId();
  const busy = work.busy;

  // The fields were disabled while the submit ran, which dropped the focus:
  // give it back so the value can be corrected at once.
  useEffect(() => {
    if (error === null || busy) return;
    form.current?.querySelector<HTMLInputElement>("input")?.focus();
  }, [error, busy]);

  const complete = fields.every((field) => field.optional || (values[field.key] ?? "") !== "");

  const submit = async () => {
    if (!complete) return;
    await work.run(async () => {
      setError(null);
      try {
        await onSubmit({ ...values });
      } catch (failure) {
        if (work.mounted.current) setError(failureMessage(failure));
      }
    });
  };

  return (
    <Dialog
      title={title}
      closable={!busy}
      lockExempt={lockExempt}
      describedBy={text ? textId : undefined}
      onClose={onClose}
      footer={
        <>
          <Button disabled={busy} onClick={onClose}>
            {msg("common.cancel")}
          </Button>
          <Button
            variant={danger ? "danger" : "primary"}
            disabled={!complete || busy}
            busy={busy}
            onClick={() => void submit()}
          >
            {busy ? work.label : confirmLabel}
          </Button>
        </>
      }
    >
      <form
        ref={form}
        class="form"
        noValidate
        onSubmit={(event) => {
          event.preventDefault();
          void submit();
        }}
      >
        {text && (
          <p class="modal-text" id={textId}>
            {text}
          </p>
        )}
        {extra}
        {fields.map((field, index) => (
          <TextField
            key={field.key}
            label={field.label}
            value={values[field.key] ?? ""}
            secret={field.secret}
            numeric={field.numeric}
            monospace={field.monospace}
            autoComplete={field.autoComplete}
            autofocus={index === 0}
            disabled={busy}
            invalid={error !== null}
            onInput={(value) => {
              setValues((old) => ({ ...old, [field.key]: value }));
              setError(null);
            }}
            onKeyDown={(event) => {
              if (event.key === "Enter" && !composing(event)) {
                event.preventDefault();
                void submit();
              }
            }}
          />
        ))}
        {busy && slow && (
          <p class="form-slow" role="status">
            <Spinner size={12} />
            <span>{shellMsg("auth.workingHint")}</span>
          </p>
        )}
        {error !== null && <InlineAlert>{error}</InlineAlert>}
      </form>
    </Dialog>
  );
}
