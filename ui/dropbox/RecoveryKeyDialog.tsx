// Shows the recovery key a new Dropbox envelope was made with. The key stays
// in the secret store (and the settings keep reminding) until the user
// confirms having saved it.
import { useEffect, useState } from "preact/hooks";
import { msg, shellMsg, useLanguage } from "../i18n";
import { Button, Dialog } from "../kit";

export interface RecoveryKeyDialogProps {
  recoveryKey: string;
  onConfirm: () => Promise<void>;
  onClose: () => void;
}

export function RecoveryKeyDialog({ recoveryKey, onConfirm, onClose }: RecoveryKeyDialogProps) {
  useLanguage();
  const [copied, setCopied] = useState(false);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), 2000);
    return () => clearTimeout(timer);
  }, [copied]);

  const copy = () => {
    void navigator.clipboard?.writeText(recoveryKey).then(() => setCopied(true), () => undefined);
  };

  return (
    <Dialog
      title={msg("rk.writeDown")}
      closeOnScrim={false}
      closable={!busy}
      onClose={onClose}
      footer={
        <>
          <Button disabled={busy} onClick={onClose}>
            {msg("rk.later")}
          </Button>
          <Button
            variant="primary"
            busy={busy}
            disabled={busy}
            onClick={async () => {
              setBusy(true);
              try {
                await onConfirm();
              } finally {
                setBusy(false);
              }
            }}
          >
            {msg("rk.iSaved")}
          </Button>
        </>
      }
    >
      <p class="modal-text">{msg("rk.explain")}</p>
      <div class="dropbox-key">
        <code
          class="dropbox-key-text mono"
          onCopy={(event) => {
            const selected = window.getSelection()?.toString() ?? "";
            event.clipboardData?.setData("text/plain", selected.replace(/\s+/g, ""));
            event.preventDefault();
          }}
        >
          {recoveryKey}
        </code>
        <Button size="small" autofocus onClick={copy}>
          {copied ? shellMsg("rk.copied") : shellMsg("rk.copy")}
        </Button>
      </div>
      <p class="modal-text">{msg("rk.warn")}</p>
      <p class="field-hint">{shellMsg("rk.footer")}</p>
    </Dialog>
  );
}
