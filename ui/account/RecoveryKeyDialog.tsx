// Shows the recovery key once it exists and asks for two of its groups back
// before the person may say it is saved. Until then it stays in the secret
// store and the settings keep reminding.
import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import { useApp } from "../app";
import { msg, shellMsg, useLanguage } from "../i18n";
import { Button, ConfirmDialog, Dialog, InlineAlert, TextField } from "../kit";
import { cryptoRandom, groupMatches, keyGroups, pickGroups } from "./recoveryCheck";
import "./account.css";

export interface RecoveryKeyDialogProps {
  recoveryKey: string;
  onClose(): void;
  random?: () => number;
}

const COPIED_MS = 2000;

export function RecoveryKeyDialog({ recoveryKey, onClose, random = cryptoRandom }: RecoveryKeyDialogProps) {
  useLanguage();
  const app = useApp();
  const groups = useMemo(() => keyGroups(recoveryKey), [recoveryKey]);
  const [first, second] = useMemo(() => pickGroups(groups.length, random), [groups]);
  const [typed, setTyped] = useState(["", ""]);
  const [wrong, setWrong] = useState(false);
  const [copied, setCopied] = useState(false);
  const [asking, setAsking] = useState(false);
  const [saving, setSaving] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(recoveryKey);
      setCopied(true);
      if (timer.current) clearTimeout(timer.current);
      timer.current = setTimeout(() => setCopied(false), COPIED_MS);
    } catch {
      // Without clipboard access the key can still be selected and copied by hand.
    }
  };

  const complete = typed.every((t) => t.trim() !== "");
  const confirm = async () => {
    if (!complete || saving) return;
    if (!groupMatches(typed[0]!, groups[first]!) || !groupMatches(typed[1]!, groups[second]!)) {
      setWrong(true);
      return;
    }
    setSaving(true);
    try {
      await app.services.account.confirmRecoveryKey();
      app.toast(msg("rk.saved"));
      onClose();
    } catch (failure) {
      app.toast(failure instanceof Error ? failure.message : String(failure), { error: true });
      setSaving(false);
    }
  };
  const numbers = [first, second].map((i) => msg("rk.groupShort", { n: i + 1 })).join(msg("rk.groupsJoin"));

  return (
    <>
      <Dialog
        title={msg("rk.writeDown")}
        class="recovery-dialog"
        closeOnScrim={false}
        onClose={() => setAsking(true)}
        footer={
          <>
            <Button onClick={() => setAsking(true)}>{msg("rk.later")}</Button>
            <Button variant="primary" disabled={!complete || saving} onClick={() => void confirm()}>
              {msg("rk.iSaved")}
            </Button>
          </>
        }
      >
        <p class="modal-text">{msg("rk.explain")}</p>
        <div class="recovery-key-box">
          <code
            class="recovery-key mono"
            onCopy={(event) => {
              const selected = window.getSelection()?.toString() ?? "";
              event.clipboardData?.setData("text/plain", selected.replace(/\s+/g, ""));
              event.preventDefault();
            }}
          >
            {groups.join("-")}
          </code>
          <Button size="small" autofocus onClick={() => void copy()}>
            {copied ? shellMsg("rk.copied") : shellMsg("rk.copy")}
          </Button>
        </div>
        <p class="modal-text">{msg("rk.warn")}</p>
        <h3 class="recovery-check-heading">{msg("rk.check")}</h3>
        <p class="modal-text">{shellMsg("rk.checkText", { groups: numbers })}</p>
        <div class="recovery-groups">
          {[first, second].map((index, at) => (
            <TextField
              key={index}
              label={msg("rk.group", { n: index + 1 })}
              value={typed[at]!}
              monospace
              invalid={wrong}
              onInput={(value) => {
                setTyped((old) => old.map((t, i) => (i === at ? value : t)));
                setWrong(false);
              }}
              onKeyDown={(event) => {
                if (event.key === "Enter" && !event.isComposing) {
                  event.preventDefault();
                  void confirm();
                }
              }}
            />
          ))}
        </div>
        {wrong && <InlineAlert>{msg("rk.wrong")}</InlineAlert>}
        <p class="recovery-footer">{shellMsg("rk.footer")}</p>
      </Dialog>
      {asking && (
        <ConfirmDialog
          title={shellMsg("rk.closeTitle")}
          text={shellMsg("rk.closeBody")}
          confirmLabel={shellMsg("rk.closeConfirm")}
          focusCancel
          onConfirm={onClose}
          onClose={() => setAsking(false)}
        />
      )}
    </>
  );
}
