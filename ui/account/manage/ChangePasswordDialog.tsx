// Change password: the key envelope is wrapped anew for the new password; the
// data keeps its key, so other devices keep working.
import { FormDialog, FormError } from "../../kit";
import { msg, useLanguage } from "../../i18n";
import { describeError } from "./describeError";
import { type Finish, mountDialog, tell } from "./mount";
import { ratePassword } from "./password";
import type { ManageDeps } from "./types";

export function ChangePasswordDialog({ deps, finish }: { deps: ManageDeps; finish: Finish }) {
  useLanguage();
  const submit = async (values: Record<string, string>) => {
    const current = values.current ?? "";
    const next = values.next ?? "";
    const rating = ratePassword(next);
    if (!rating.ok) throw new FormError(rating.error);
    if ((values.again ?? "") !== next) throw new FormError(msg("acct.pwMismatch"));
    let version: number;
    try {
      version = await deps.client.changePassword(current, next);
    } catch (failure) {
      throw new FormError(describeError(failure, { passwordTyped: true }));
    }
    await tell(deps.onPasswordChanged && (() => deps.onPasswordChanged?.(version)));
    deps.ctx.toast(`${msg("acct.pwChanged")}. ${rating.warning ?? msg("acct.pwChangedText")}`);
    finish(true);
  };
  return (
    <FormDialog
      title={msg("acct.pwTitle")}
      text={msg("acct.pwText")}
      fields={[
        { key: "current", label: msg("acct.pwOld"), secret: true },
        { key: "next", label: msg("acct.pwNew"), secret: true },
        { key: "again", label: msg("acct.pwAgain"), secret: true },
      ]}
      confirmLabel={msg("acct.changePassword")}
      slow
      onSubmit={submit}
      onClose={() => finish(false)}
    />
  );
}

export function openChangePasswordDialog(deps: ManageDeps): Promise<boolean> {
  return mountDialog((finish) => <ChangePasswordDialog deps={deps} finish={finish} />);
}
