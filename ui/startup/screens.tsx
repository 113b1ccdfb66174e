// The screens shown before the notes: while start-up runs, and when it
// failed. They are in English: the interface language is applied only once
// start-up has read the preferences.
import { useLayoutEffect, useRef, useState } from "preact/hooks";
import { msg, shellMsg } from "../i18n";

export function LoadingScreen() {
  return (
    <main class="startup">
      <p class="startup-loading" role="status">
        {shellMsg("app.loading")}
      </p>
    </main>
  );
}

export interface ErrorScreenProps {
  message: string;
  keyMissing: boolean;
  onQuit?: () => void;
  /** Erases local data; rejects when the erase failed. */
  onErase?: () => Promise<void>;
}

export function ErrorScreen({ message, keyMissing, onQuit, onErase }: ErrorScreenProps) {
  const [confirming, setConfirming] = useState(false);
  const eraseButton = useRef<HTMLButtonElement>(null);
  const closeDialog = () => {
    setConfirming(false);
    eraseButton.current?.focus();
  };

  return (
    <main class="startup">
      <section class="startup-card" aria-labelledby="startup-heading">
        <h1 id="startup-heading">{msg("app.dbFailed")}</h1>
        {keyMissing ? (
          <p>{shellMsg("app.keyMissing")}</p>
        ) : (
          <>
            <p>{msg("app.dbFailedText")}</p>
            <details class="startup-details">
              <summary>{msg("app.dbDetails")}</summary>
              <pre>{message}</pre>
            </details>
          </>
        )}
        <div class="startup-actions">
          {keyMissing && onErase && (
            <button type="button" class="danger" ref={eraseButton} onClick={() => setConfirming(true)}>
              {shellMsg("app.eraseLocal")}
            </button>
          )}
          {onQuit && (
            <button type="button" onClick={onQuit}>
              {shellMsg("app.quit")}
            </button>
          )}
        </div>
      </section>
      {confirming && onErase && <EraseDialog onCancel={closeDialog} onErase={onErase} onFailed={closeDialog} />}
    </main>
  );
}

interface EraseDialogProps {
  onCancel: () => void;
  onErase: () => Promise<void>;
  onFailed: () => void;
}

function EraseDialog({ onCancel, onErase, onFailed }: EraseDialogProps) {
  const [erasing, setErasing] = useState(false);
  const dialog = useRef<HTMLDivElement>(null);
  const cancel = useRef<HTMLButtonElement>(null);

  // Before the next key press can reach the button behind the dialog.
  useLayoutEffect(() => {
    cancel.current?.focus();
  }, []);

  const erase = async () => {
    setErasing(true);
    try {
      await onErase();
    } catch {
      setErasing(false);
      onFailed();
    }
  };

  // A modal dialog keeps the keyboard inside itself; Escape is Cancel.
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "Escape" && !erasing) {
      event.preventDefault();
      onCancel();
      return;
    }
    if (event.key !== "Tab" || !dialog.current) return;
    const buttons = Array.from(dialog.current.querySelectorAll<HTMLButtonElement>("button:not([disabled])"));
    if (buttons.length === 0) return;
    const first = buttons[0]!;
    const last = buttons[buttons.length - 1]!;
    if (event.shiftKey && document.activeElement === first) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && document.activeElement === last) {
      event.preventDefault();
      first.focus();
    }
  };

  return (
    <div class="startup-backdrop">
      <div
        class="startup-dialog"
        role="alertdialog"
        aria-modal="true"
        aria-labelledby="erase-title"
        aria-describedby="erase-body"
        ref={dialog}
        onKeyDown={onKeyDown}
      >
        <h2 id="erase-title">{shellMsg("app.eraseConfirmTitle")}</h2>
        <p id="erase-body">{shellMsg("app.eraseConfirmBody")}</p>
        <div class="startup-actions">
          <button type="button" ref={cancel} onClick={onCancel} disabled={erasing}>
            {msg("common.cancel")}
          </button>
          <button type="button" class="danger" onClick={erase} disabled={erasing}>
            {shellMsg("app.erase")}
          </button>
        </div>
      </div>
    </div>
  );
}
