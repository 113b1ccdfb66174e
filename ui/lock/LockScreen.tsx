// The lock screen: over everything, keyboard first. It asks for the PIN and
// shows the wait of the back-off, counting down.
import { createPortal } from "preact/compat";
import { useEffect, useId, useLayoutEffect, useRef, useState } from "preact/hooks";
import { DATA_FOLDER, msg, shellMsg, useLanguage } from "../i18n";
import { Button, Icon } from "../kit";
import type { LockController } from "./controller";
import { PIN_MAX_LENGTH, pinDigits } from "./pin";

type Outcome = "none" | "wrong" | "tooMany";

export interface LockScreenProps {
  lock: LockController;
}

export function LockScreen({ lock }: LockScreenProps) {
  useLanguage();
  const titleId = useId();
  const fieldId = useId();
  const statusId = useId();
  const forgotId = useId();
  const [root] = useState(() => {
    const element = document.createElement("div");
    element.className = "lock-root";
    return element;
  });
  const field = useRef<HTMLInputElement>(null);
  const [pin, setPin] = useState("");
  const [checking, setChecking] = useState(false);
  const [outcome, setOutcome] = useState<Outcome>("none");
  const [waitSec, setWaitSec] = useState(() => lock.waitSec());
  const [forgotOpen, setForgotOpen] = useState(false);
  const submitting = useRef(false);

  useLayoutEffect(() => {
    document.body.appendChild(root);
    return () => root.remove();
  }, []);

  // Each time the screen appears, the stored count's wait is imposed anew.
  const [armed, setArmed] = useState(false);
  useEffect(() => {
    let live = true;
    void lock.arm().then(() => {
      if (!live) return;
      setArmed(true);
      setWaitSec(lock.remainingMs() > 0 ? lock.waitSec() : 0);
    });
    return () => {
      live = false;
    };
  }, [lock]);

  // Counting down once a second while a wait remains.
  useEffect(() => {
    if (!armed || waitSec <= 0) return;
    const timer = setInterval(() => setWaitSec(lock.remainingMs() > 0 ? lock.waitSec() : 0), 1000);
    return () => clearInterval(timer);
  }, [armed, waitSec > 0]);

  const waiting = !armed || waitSec > 0;
  const disabled = checking || waiting;

  // Focused whenever it can take input.
  useEffect(() => {
    if (!disabled) field.current?.focus();
  }, [disabled]);

  const submit = async () => {
    if (submitting.current || pin === "" || disabled || lock.settings.pin === null) return;
    submitting.current = true;
    setChecking(true);
    try {
      const result = await lock.unlock(pin);
      if (result === "ok") return;
      setPin("");
      const remaining = lock.remainingMs();
      setOutcome(remaining > 0 || result === "wait" ? "tooMany" : "wrong");
      setWaitSec(remaining > 0 ? lock.waitSec() : 0);
    } catch (failure) {
      console.error(failure);
      setPin("");
      setOutcome("wrong");
    } finally {
      submitting.current = false;
      setChecking(false);
    }
  };

  let status: string;
  if (checking) status = shellMsg("lock.checking");
  else if (armed && waitSec >= 1) status = msg("lock.wait", { n: waitSec });
  else if (outcome === "wrong") status = msg("sec.wrongPin");
  else if (outcome === "tooMany") status = msg("lock.tooMany");
  else status = msg("lock.enterPin");
  const hint = !checking && !(armed && waitSec >= 1) && outcome === "none";

  return createPortal(
    <div class="lock-screen" role="dialog" aria-modal="true" aria-labelledby={titleId}>
      <form
        class="lock-card"
        noValidate
        onSubmit={(event) => {
          event.preventDefault();
          void submit();
        }}
      >
        <Icon name="lock" size={40} class="lock-icon" />
        <h1 class="lock-title" id={titleId}>
          {shellMsg("lock.title")}
        </h1>
        <p class="lock-sub">{msg("lock.sub")}</p>
        <div class="field lock-field">
          <label class="field-label" for={fieldId}>
            {shellMsg("lock.pin")}
          </label>
          <input
            id={fieldId}
            ref={field}
            class="text-input lock-input"
            type="password"
            inputMode="numeric"
            autoComplete="off"
            spellcheck={false}
            maxLength={PIN_MAX_LENGTH}
            value={pin}
            disabled={disabled}
            aria-describedby={statusId}
            onInput={(event) => {
              const kept = pinDigits(event.currentTarget.value);
              // Put back at once, so a letter never shows even for a frame.
              if (kept !== event.currentTarget.value) event.currentTarget.value = kept;
              setPin(kept);
            }}
          />
        </div>
        <p id={statusId} class={hint ? "lock-status" : "lock-status lock-status-error"} role="status" aria-live="polite">
          {status}
        </p>
        <Button type="submit" variant="primary" class="lock-unlock" disabled={pin === "" || disabled} busy={checking}>
          {shellMsg("lock.unlock")}
        </Button>
        <button
          type="button"
          class="btn btn-link lock-forgot"
          aria-expanded={forgotOpen}
          aria-controls={forgotId}
          onClick={() => setForgotOpen((open) => !open)}
        >
          {msg("lock.forgot")}
        </button>
        {forgotOpen && (
          <p class="lock-forgot-body" id={forgotId}>
            {shellMsg("lock.forgotBody", { folder: DATA_FOLDER })}
          </p>
        )}
      </form>
    </div>,
    root,
  );
}
