// Connecting (or reconnecting) Dropbox: the browser step with its waiting
// spinner, then the encryption password that opens the folder's envelope or
// creates one. Only the latest start counts; closing in any state cancels
// the browser step and forgets a connection waiting for its password.
import { useEffect, useRef, useState } from "preact/hooks";
import type { DropboxStep } from "../../core/dropbox/connection";
import { msg, shellMsg, useLanguage } from "../i18n";
import { Button, Dialog, InlineAlert, Spinner, TextField, workingLabel } from "../kit";
import { connectFailureText, describeFailure } from "./errorText";
import { ratePassword } from "../account/manage/password";

type Phase =
  | { kind: "waiting" }
  | { kind: "failed"; message: string | null }
  | { kind: "password"; step: DropboxStep };

/** What the dialog drives: the account manager, which hands the steps to the Dropbox connection. */
export interface DropboxConnector {
  readonly state: { kind: string };
  startDropbox(): Promise<DropboxStep>;
  finishDropbox(password: string): Promise<{ recoveryKey: string | null }>;
  cancelDropbox(): Promise<void>;
}

export interface DropboxDialogProps {
  connector: DropboxConnector;
  onClose: () => void;
  /** Connected: with the new recovery key when the folder was empty. */
  onConnected: (recoveryKey: string | null) => void;
}

export function DropboxDialog({ connector, onClose, onConnected }: DropboxDialogProps) {
  useLanguage();
  const reconnecting = connector.state.kind === "dropbox";
  const [phase, setPhase] = useState<Phase>({ kind: "waiting" });
  const [password, setPassword] = useState("");
  const [repeat, setRepeat] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busySince, setBusySince] = useState<number | null>(null);
  const [elapsed, setElapsed] = useState(0);
  const attempt = useRef(0);
  const open = useRef(true);

  const start = () => {
    const mine = ++attempt.current;
    setPhase({ kind: "waiting" });
    setError(null);
    connector.startDropbox().then(
      (step) => {
        if (open.current && mine === attempt.current) setPhase({ kind: "password", step });
      },
      (failure: unknown) => {
        if (open.current && mine === attempt.current) setPhase({ kind: "failed", message: connectFailureText(failure) });
      },
    );
  };

  useEffect(() => {
    start();
    return () => {
      open.current = false;
    };
  }, []);

  useEffect(() => {
    if (busySince === null) return;
    setElapsed(0);
    const timer = setInterval(() => setElapsed(Date.now() - busySince), 500);
    return () => clearInterval(timer);
  }, [busySince]);

  const close = () => {
    if (busySince !== null) return;
    attempt.current += 1;
    void connector.cancelDropbox();
    onClose();
  };

  const creating = phase.kind === "password" && phase.step === "create";
  const rating = ratePassword(password);
  const ready = password !== "" && (!creating || (rating.ok && repeat === password));
  const busy = busySince !== null;

  const submit = async () => {
    if (!ready || busy) return;
    setBusySince(Date.now());
    setError(null);
    try {
      const { recoveryKey } = await connector.finishDropbox(password);
      open.current = false;
      onConnected(recoveryKey);
    } catch (failure) {
      if (open.current) setError(describeFailure(failure));
    } finally {
      if (open.current) setBusySince(null);
    }
  };

  let passwordHint: string | undefined;
  if (creating) {
    if (password === "") passwordHint = shellMsg("auth.passwordHint");
    else passwordHint = rating.error ?? rating.warning;
  }

  return (
    <Dialog
      title={reconnecting ? shellMsg("dropbox.reconnectTitle") : msg("acct.connectDropbox")}
      class="dropbox-dialog"
      closable={!busy}
      closeOnScrim={phase.kind !== "password"}
      onClose={close}
      footer={
        <>
          <Button disabled={busy} onClick={close}>
            {msg("common.cancel")}
          </Button>
          {phase.kind === "failed" && (
            <Button variant="primary" onClick={start}>
              {shellMsg("dropbox.retry")}
            </Button>
          )}
          {phase.kind === "password" && (
            <Button variant="primary" disabled={!ready || busy} busy={busy} onClick={() => void submit()}>
              {busy ? workingLabel(elapsed) : msg("auth.btnContinue")}
            </Button>
          )}
        </>
      }
    >
      {phase.kind === "waiting" && (
        <div class="dropbox-waiting" role="status">
          <Spinner size={20} />
          <p class="modal-text">{shellMsg("dropbox.waiting")}</p>
        </div>
      )}
      {phase.kind !== "waiting" && reconnecting && <p class="modal-text">{msg("acct.authLostDropbox")}</p>}
      {phase.kind === "failed" && phase.message !== null && <InlineAlert>{phase.message}</InlineAlert>}
      {phase.kind === "password" && (
        <form
          class="form"
          noValidate
          onSubmit={(event) => {
            event.preventDefault();
            void submit();
          }}
        >
          <p class="modal-text">{creating ? msg("auth.noteDropboxNew") : msg("auth.noteDropboxOpen")}</p>
          <TextField
            label={msg("auth.encPassword")}
            value={password}
            onInput={setPassword}
            secret
            autofocus
            autoComplete={creating ? "new-password" : "current-password"}
            disabled={busy}
            hint={passwordHint}
          />
          {creating && (
            <TextField
              label={msg("auth.repeat")}
              value={repeat}
              onInput={setRepeat}
              secret
              autoComplete="new-password"
              disabled={busy}
              invalid={repeat !== "" && repeat !== password}
              hint={repeat !== "" && repeat !== password ? shellMsg("auth.repeatMismatch") : undefined}
            />
          )}
          {busy && <p class="field-hint">{shellMsg("auth.workingHint")}</p>}
          {error !== null && <InlineAlert>{error}</InlineAlert>}
          <button type="submit" hidden />
        </form>
      )}
    </Dialog>
  );
}
