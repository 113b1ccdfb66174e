// The dialog that creates an account, signs in (with a two-factor code when
// the service asks for one, and in place of another device at the device
// limit) or recovers access with the recovery key.
import { useRef, useState } from "preact/hooks";
import { isValidEmail } from "../../core/account/email";
import { ApiError, DeviceLimitError } from "../../core/errors";
import type { SignInKeyCache } from "../../core/sync/authClient";
import { useApp } from "../app";
import { formatDate, msg, shellMsg, useLanguage } from "../i18n";
import { Button, Dialog, InlineAlert, Spinner, TextField, useBusy } from "../kit";
import { describeError, ratePassword } from "./manage";
import "./account.css";

export type AccountMode = "signup" | "signin" | "recover";

export interface AccountDialogProps {
  mode: AccountMode;
  onClose(): void;
  /** After a sign-up: the recovery key to show at once. */
  onSignedUp(recoveryKey: string): void;
  now?: () => number;
}

interface ListedDevice {
  id: string;
  name: string;
  platform: string;
  lastSeenAt?: number;
}

function listedDevices(error: DeviceLimitError): ListedDevice[] {
  return error.devices.flatMap((entry) => {
    if (typeof entry !== "object" || entry === null) return [];
    const d = entry as Record<string, unknown>;
    if (typeof d.id !== "string") return [];
    return [
      {
        id: d.id,
        name: typeof d.name === "string" ? d.name : d.id,
        platform: typeof d.platform === "string" ? d.platform : "",
        ...(typeof d.lastSeenAt === "number" ? { lastSeenAt: d.lastSeenAt } : {}),
      },
    ];
  });
}

const TITLES = { signup: "auth.signup", signin: "auth.signin", recover: "auth.recover" } as const;
const BUTTONS = { signup: "auth.btnSignup", signin: "auth.btnSignin", recover: "auth.btnRecover" } as const;

export function AccountDialog({ mode: initialMode, onClose, onSignedUp, now }: AccountDialogProps) {
  useLanguage();
  const app = useApp();
  const { account } = app.services;
  const [mode, setMode] = useState(initialMode);
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [repeat, setRepeat] = useState("");
  const [recoveryKey, setRecoveryKey] = useState("");
  const [totp, setTotp] = useState<string | null>(null);
  const [devices, setDevices] = useState<ListedDevice[] | null>(null);
  const [replaceId, setReplaceId] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const cache = useRef<SignInKeyCache>({});
  const work = useBusy(now);

  const fresh = () => {
    cache.current = {};
    setTotp(null);
    setDevices(null);
    setReplaceId(null);
    setError(null);
  };
  const switchMode = (next: AccountMode) => {
    setMode(next);
    fresh();
  };

  const rating = password === "" ? null : ratePassword(password);
  const repeated = repeat === password;
  const ready =
    isValidEmail(email) &&
    (mode === "signin"
      ? password !== "" && (totp === null || totp.trim() !== "")
      : (rating?.ok ?? false) && repeated && (mode === "signup" || recoveryKey.trim() !== "")) &&
    (devices === null || replaceId !== null);

  const submit = () =>
    void work.run(async () => {
      if (!ready) return;
      setError(null);
      try {
        if (mode === "signup") {
          const key = await account.signUp(email, password);
          app.bump();
          onClose();
          onSignedUp(key);
          return;
        }
        const replace = replaceId === null ? {} : { replaceDeviceId: replaceId };
        if (mode === "signin") {
          await account.signIn({
            email,
            password,
            cache: cache.current,
            ...(totp === null ? {} : { totp: totp.trim() }),
            ...replace,
          });
        } else {
          await account.recover({ email, recoveryKey: recoveryKey.trim(), newPassword: password, ...replace });
        }
        cache.current = {};
        app.bump();
        app.toast(shellMsg("auth.signedIn"));
        onClose();
      } catch (failure) {
        if (!work.mounted.current) return;
        if (failure instanceof DeviceLimitError) {
          setDevices(listedDevices(failure));
          setReplaceId(null);
          setError(describeError(failure));
        } else if (failure instanceof ApiError && failure.code === "totp_required") {
          setTotp("");
        } else if (failure instanceof ApiError && failure.code === "totp_invalid") {
          setTotp("");
          setError(describeError(failure));
        } else {
          setError(describeError(failure));
        }
      }
    });

  const onEnter = (event: KeyboardEvent) => {
    if (event.key === "Enter" && !event.isComposing) {
      event.preventDefault();
      submit();
    }
  };
  const busy = work.busy;
  const passwordHint = (() => {
    if (mode === "signin") return undefined;
    if (password === "") return shellMsg("auth.passwordHint");
    return rating?.error ?? rating?.warning;
  })();

  return (
    <Dialog
      title={msg(TITLES[mode])}
      class="account-dialog"
      closable={!busy}
      onClose={onClose}
      footer={
        <>
          <Button disabled={busy} onClick={onClose}>
            {msg("common.cancel")}
          </Button>
          <Button variant="primary" disabled={!ready || busy} busy={busy} onClick={submit}>
            {busy ? work.label : replaceId !== null ? shellMsg("auth.replaceSignin") : msg(BUTTONS[mode])}
          </Button>
        </>
      }
    >
      <form
        class="form"
        noValidate
        onSubmit={(event) => {
          event.preventDefault();
          submit();
        }}
      >
        {mode === "signup" && <p class="modal-text">{msg("auth.noteSignup")}</p>}
        {mode === "recover" && <p class="modal-text">{msg("auth.noteRecover")}</p>}
        <TextField
          label={msg("auth.email")}
          value={email}
          autoComplete="email"
          autofocus
          disabled={busy}
          onInput={(value) => {
            setEmail(value);
            fresh();
          }}
          onKeyDown={onEnter}
        />
        {mode === "recover" && (
          <TextField
            label={msg("auth.recoveryKey")}
            value={recoveryKey}
            monospace
            spellcheck={false}
            disabled={busy}
            onInput={(value) => {
              setRecoveryKey(value);
              setError(null);
            }}
            onKeyDown={onEnter}
          />
        )}
        <TextField
          label={msg(mode === "recover" ? "auth.newPassword" : "auth.password")}
          value={password}
          secret
          autoComplete={mode === "signin" ? "current-password" : "new-password"}
          hint={passwordHint}
          disabled={busy}
          onInput={(value) => {
            setPassword(value);
            fresh();
          }}
          onKeyDown={onEnter}
        />
        {mode !== "signin" && (
          <TextField
            label={msg("auth.repeat")}
            value={repeat}
            secret
            autoComplete="new-password"
            hint={repeat !== "" && !repeated ? shellMsg("auth.repeatMismatch") : undefined}
            disabled={busy}
            onInput={(value) => {
              setRepeat(value);
              setError(null);
            }}
            onKeyDown={onEnter}
          />
        )}
        {mode === "signin" && totp !== null && (
          <>
            <p class="account-hint">{msg("err.totpRequired")}</p>
            <TextField
              label={msg("auth.totp")}
              value={totp}
              numeric
              autoComplete="one-time-code"
              autofocus
              disabled={busy}
              onInput={(value) => {
                setTotp(value);
                setError(null);
              }}
              onKeyDown={onEnter}
            />
          </>
        )}
        {devices !== null && devices.length > 0 && (
          <fieldset class="account-devices" disabled={busy}>
            <legend>{shellMsg("auth.replacePick")}</legend>
            {devices.map((device) => (
              <label key={device.id} class="account-device">
                <input
                  type="radio"
                  name="replace"
                  checked={replaceId === device.id}
                  onChange={() => {
                    setReplaceId(device.id);
                    setError(null);
                  }}
                />
                <span class="account-device-text">
                  <span class="account-device-name">{device.name}</span>
                  {device.lastSeenAt !== undefined && (
                    <span class="account-device-sub">
                      {msg("acct.deviceSub", { platform: device.platform, date: formatDate(device.lastSeenAt) })}
                    </span>
                  )}
                </span>
              </label>
            ))}
          </fieldset>
        )}
        {busy && (
          <p class="form-slow" role="status">
            <Spinner size={12} />
            <span>{shellMsg("auth.workingHint")}</span>
          </p>
        )}
        {error !== null && <InlineAlert>{error}</InlineAlert>}
        {!busy && (
          <div class="account-links">
            {mode === "signin" ? (
              <>
                <Button variant="link" onClick={() => switchMode("recover")}>
                  {msg("auth.forgot")}
                </Button>
                <Button variant="link" onClick={() => switchMode("signup")}>
                  {msg("acct.signup")}
                </Button>
              </>
            ) : (
              <Button variant="link" onClick={() => switchMode("signin")}>
                {msg("acct.signin")}
              </Button>
            )}
          </div>
        )}
      </form>
    </Dialog>
  );
}
