// The app lock's part of the settings: its state, the PIN dialogs, locking
// now and the time after which the lock comes on by itself.
import { useState } from "preact/hooks";
import { msg, shellMsg, useLanguage } from "../i18n";
import { useApp } from "../app";
import { Button, FormDialog, type FormField, Select } from "../kit";
import { failureMessage } from "../kit/dialogs";
import { useLock } from "./context";
import { AUTO_LOCK_CHOICES, type AutoLockChoice, nearestAutoLock } from "./settings";

type DialogKind = "set" | "change" | "disable" | null;

const pinField = (key: string, label: string): FormField => ({ key, label, secret: true, numeric: true });

export function LockSection() {
  useLanguage();
  const lock = useLock();
  const { toast } = useApp();
  const [dialog, setDialog] = useState<DialogKind>(null);
  const hasPin = lock.settings.pin !== null;
  const close = () => setDialog(null);

  const timeLabels: Record<AutoLockChoice, string> = {
    0: msg("sec.now"),
    60: msg("sec.1m"),
    300: msg("sec.5m"),
    900: shellMsg("lock.t15"),
  };

  return (
    <div class="lock-section">
      <p class="settings-state">
        <span class={hasPin ? "settings-dot settings-dot-on" : "settings-dot"} aria-hidden="true" />
        {hasPin ? shellMsg("lock.on") : shellMsg("lock.offState")}
      </p>
      <div class="settings-buttons">
        {hasPin ? (
          <>
            <Button onClick={() => setDialog("change")}>{msg("sec.changePin")}</Button>
            <Button icon="lock" onClick={() => lock.lockNow()}>
              {msg("sec.lockNow")}
            </Button>
            <Button variant="danger" onClick={() => setDialog("disable")}>
              {msg("sec.disable")}
            </Button>
          </>
        ) : (
          <Button onClick={() => setDialog("set")}>{msg("sec.enablePin")}</Button>
        )}
      </div>
      {hasPin && (
        <Select<string>
          label={shellMsg("lock.after")}
          value={String(nearestAutoLock(lock.settings.autoLockSec))}
          options={AUTO_LOCK_CHOICES.map((seconds) => ({ value: String(seconds), label: timeLabels[seconds] }))}
          onChange={(value) => {
            lock.setAutoLock(Number(value)).catch((failure) => {
              toast(shellMsg("lock.saveFailed", { message: failureMessage(failure) }), { error: true });
            });
          }}
        />
      )}
      <p class="settings-note">{shellMsg("lock.note")}</p>

      {dialog === "set" && (
        <FormDialog
          title={shellMsg("lock.setTitle")}
          text={`${shellMsg("lock.setText")}\n\n${shellMsg("lock.forgetWarn")}`}
          fields={[pinField("pin", msg("sec.pinNew")), pinField("repeat", msg("sec.pinRepeat"))]}
          confirmLabel={msg("sec.enablePin")}
          slow
          onSubmit={async ({ pin, repeat }) => {
            await lock.setPin(pin ?? "", repeat ?? "");
            close();
            toast(msg("sec.pinSet"));
          }}
          onClose={close}
        />
      )}
      {dialog === "change" && (
        <FormDialog
          title={shellMsg("lock.changeTitle")}
          fields={[
            pinField("current", msg("sec.pinCurrent")),
            pinField("pin", msg("sec.pinNew")),
            pinField("repeat", msg("sec.pinRepeat")),
          ]}
          confirmLabel={msg("sec.changePin")}
          slow
          onSubmit={async ({ current, pin, repeat }) => {
            await lock.changePin(current ?? "", pin ?? "", repeat ?? "");
            close();
            toast(shellMsg("lock.changed"));
          }}
          onClose={close}
        />
      )}
      {dialog === "disable" && (
        <FormDialog
          title={shellMsg("lock.disableTitle")}
          text={shellMsg("lock.disableText")}
          fields={[pinField("current", msg("sec.pinCurrent"))]}
          confirmLabel={msg("sec.disable")}
          danger
          slow
          onSubmit={async ({ current }) => {
            await lock.removePin(current ?? "");
            close();
            toast(shellMsg("lock.disabled"));
          }}
          onClose={close}
        />
      )}
    </div>
  );
}
