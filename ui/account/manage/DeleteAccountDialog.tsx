// Deleting the account: a warning first, then the password (and the
// two-factor code when the account has one). Notes on this device stay.
import { useRef, useState } from "preact/hooks";
import { ConfirmDialog, type FormField, FormDialog, FormError } from "../../kit";
import { msg, shellMsg, useLanguage } from "../../i18n";
import { apiCode, describeError } from "./describeError";
import { type Finish, mountDialog, tell } from "./mount";
import type { ManageDeps } from "./types";

export interface DeleteAccountOptions {
  /** The account asks for a code at sign-in, so it will here too. */
  totpEnabled?: boolean;
}

export interface DeleteAccountProps extends DeleteAccountOptions {
  deps: ManageDeps;
  finish: Finish;
}

async function deleteOnServer(deps: ManageDeps, password: string, totp: string | undefined): Promise<void> {
  if (deps.deleteAccount) {
    await deps.deleteAccount(totp === undefined ? { password } : { password, totp });
    return;
  }
  try {
    await deps.client.deleteAccount(password, totp === undefined ? { email: deps.email } : { totp, email: deps.email });
  } catch (failure) {
    // Deleted already, from another device: what was asked for is done.
    if (apiCode(failure) !== "account_deleted") throw failure;
  }
}

export function DeleteAccountDialog({ deps, finish, totpEnabled = false }: DeleteAccountProps) {
  useLanguage();
  const [stage, setStage] = useState<"warn" | "form">("warn");
  const [askCode, setAskCode] = useState(totpEnabled);
  // Confirming closes the warning too: only its Cancel ends the whole flow.
  const confirmed = useRef(false);

  if (stage === "warn") {
    return (
      <ConfirmDialog
        title={msg("acct.deleteQ")}
        text={`${shellMsg("acct.deleteWarn")}\n\n${msg("acct.deleteBody")}`}
        confirmLabel={msg("common.continue")}
        danger
        onConfirm={() => {
          confirmed.current = true;
          setStage("form");
        }}
        onClose={() => {
          if (!confirmed.current) finish(false);
        }}
      />
    );
  }

  const fields: FormField[] = [{ key: "password", label: msg("acct.password"), secret: true }];
  if (askCode) fields.push({ key: "code", label: msg("acct.code"), numeric: true, optional: true });

  const submit = async (values: Record<string, string>) => {
    const code = (values.code ?? "").trim();
    try {
      await deleteOnServer(deps, values.password ?? "", askCode && code !== "" ? code : undefined);
    } catch (failure) {
      if (apiCode(failure) === "totp_required") setAskCode(true);
      throw new FormError(describeError(failure, { passwordTyped: true }));
    }
    await tell(() => deps.onSignedOut("deleted"));
    deps.ctx.toast(`${msg("acct.deleted")}. ${msg("acct.deletedText")}`);
    finish(true);
  };

  return (
    <FormDialog
      title={msg("acct.deleteTitle")}
      text={msg("acct.deleteText")}
      fields={fields}
      confirmLabel={msg("trash.deleteForever")}
      danger
      slow
      onSubmit={submit}
      onClose={() => finish(false)}
    />
  );
}

export function openDeleteAccountDialog(deps: ManageDeps, options: DeleteAccountOptions = {}): Promise<boolean> {
  return mountDialog((finish) => <DeleteAccountDialog deps={deps} finish={finish} {...options} />);
}
