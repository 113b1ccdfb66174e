// Two-factor authentication on (a secret from the service, added to an
// authenticator app by QR code or by hand, confirmed with a code) and off
// (password and a code).
import { FormDialog, FormError } from "../../kit";
import { msg, shellMsg, useLanguage } from "../../i18n";
import { describeError } from "./describeError";
import { type Finish, mountDialog } from "./mount";
import { QrCode } from "./QrCode";
import { SecretBox } from "./SecretBox";
import { otpauthUri } from "./totp";
import type { ManageDeps } from "./types";
import "./manage.css";

export interface TwoFactorSetupProps {
  deps: ManageDeps;
  secret: string;
  finish: Finish;
}

export function TwoFactorSetupDialog({ deps, secret, finish }: TwoFactorSetupProps) {
  useLanguage();
  const submit = async (values: Record<string, string>) => {
    try {
      await deps.client.totpConfirm((values.code ?? "").trim());
    } catch (failure) {
      throw new FormError(describeError(failure));
    }
    finish(true);
  };
  return (
    <FormDialog
      title={msg("acct.totpTitle")}
      text={shellMsg("acct.totpHow")}
      extra={
        <div class="totp-setup">
          <SecretBox secret={secret} />
          <figure class="totp-qr">
            <QrCode text={otpauthUri(secret, deps.email)} label={shellMsg("acct.totpQr")} />
            <figcaption>{shellMsg("acct.totpScan")}</figcaption>
          </figure>
        </div>
      }
      fields={[{ key: "code", label: msg("acct.code"), numeric: true }]}
      confirmLabel={msg("acct.totpEnable")}
      onSubmit={submit}
      onClose={() => finish(false)}
    />
  );
}

/** Asks the service for a secret first; when it refuses, says so in a notice and opens nothing. */
export async function openTwoFactorSetupDialog(deps: ManageDeps): Promise<boolean> {
  let secret: string;
  try {
    secret = (await deps.client.totpSetup()).secret;
  } catch (failure) {
    deps.ctx.toast(`${msg("acct.startFailed")}: ${describeError(failure)}`, { error: true });
    return false;
  }
  return mountDialog((finish) => <TwoFactorSetupDialog deps={deps} secret={secret} finish={finish} />);
}

export function TwoFactorDisableDialog({ deps, finish }: { deps: ManageDeps; finish: Finish }) {
  useLanguage();
  const submit = async (values: Record<string, string>) => {
    try {
      await deps.client.totpDisable(values.password ?? "", (values.code ?? "").trim());
    } catch (failure) {
      throw new FormError(describeError(failure, { passwordTyped: true }));
    }
    finish(true);
  };
  return (
    <FormDialog
      title={msg("acct.totpDisableTitle")}
      fields={[
        { key: "password", label: msg("acct.password"), secret: true },
        { key: "code", label: msg("acct.code"), numeric: true },
      ]}
      confirmLabel={msg("acct.totpDisable")}
      danger
      slow
      onSubmit={submit}
      onClose={() => finish(false)}
    />
  );
}

export function openTwoFactorDisableDialog(deps: ManageDeps): Promise<boolean> {
  return mountDialog((finish) => <TwoFactorDisableDialog deps={deps} finish={finish} />);
}
