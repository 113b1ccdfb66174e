// The account part of the settings: without an account, the offer to create
// one or sign in; with one, who is signed in, how sync stands, the recovery
// key reminder, sync now and sign-out, and the account's own dialogs.
import { useEffect, useState } from "preact/hooks";
import { UnsyncedChangesError } from "../../core/errors";
import { useApp } from "../app";
import { msg, shellMsg, useLanguage } from "../i18n";
import { Button, ConfirmDialog } from "../kit";
import { useSyncStatus } from "../syncstatus/SyncStatusLine";
import { syncLineText } from "../syncstatus/SyncStatusLine";
import { syncWords } from "../syncstatus/words";
import { DropboxConnectedNotes, DropboxDialog, DropboxOffer } from "../dropbox";
import { type AccountMode, AccountDialog } from "./AccountDialog";
import {
  type ManageDeps,
  openChangePasswordDialog,
  openDeleteAccountDialog,
  openDevicesDialog,
  openTwoFactorDisableDialog,
  openTwoFactorSetupDialog,
  openUsageDialog,
} from "./manage";
import { RecoveryKeyDialog } from "./RecoveryKeyDialog";
import { useAccountState } from "./useAccount";
import "./account.css";

export interface AccountSectionProps {
  /** Closes the settings: after a sign-out there is nothing of the account left to show. */
  onCloseSettings(): void;
}

type Open =
  | { kind: "account"; mode: AccountMode }
  | { kind: "recovery"; key: string }
  | { kind: "dropbox" }
  | { kind: "logout" }
  | { kind: "unsent"; count: number };

export function AccountSection({ onCloseSettings }: AccountSectionProps) {
  useLanguage();
  const app = useApp();
  const { account, scheduler } = app.services;
  const state = useAccountState(account);
  const status = useSyncStatus(scheduler);
  const [open, setOpen] = useState<Open | null>(null);
  const [totpEnabled, setTotpEnabled] = useState<boolean | null>(null);
  const [reload, setReload] = useState(0);

  useEffect(() => scheduler.refreshPending(), [scheduler]);

  useEffect(() => {
    if (state.kind !== "cloud") return;
    let live = true;
    account
      .client()
      .getAccount()
      .then((details) => live && setTotpEnabled(details.totpEnabled))
      .catch(() => live && setTotpEnabled(null));
    return () => {
      live = false;
    };
  }, [state.kind, reload, status.lastSyncAt]);

  const logout = async (discardUnsynced: boolean) => {
    try {
      await account.logout({ discardUnsynced });
      app.bump();
      onCloseSettings();
    } catch (failure) {
      if (failure instanceof UnsyncedChangesError) {
        setOpen({ kind: "unsent", count: failure.count });
        return;
      }
      app.toast(`${msg("acct.logoutFailed")}: ${failure instanceof Error ? failure.message : String(failure)}`, { error: true });
    }
  };

  const dropboxConnected = (recoveryKey: string | null) => {
    app.bump();
    if (recoveryKey !== null) {
      setOpen({ kind: "recovery", key: recoveryKey });
      return;
    }
    setOpen(null);
    app.toast(msg("acct.dropboxConnected"));
  };
  const connectDropbox = () => setOpen({ kind: "dropbox" });

  const dialogs = (
    <>
      {open?.kind === "account" && (
        <AccountDialog
          mode={open.mode}
          onClose={() => setOpen(null)}
          onSignedUp={(key) => setOpen({ kind: "recovery", key })}
        />
      )}
      {open?.kind === "recovery" && <RecoveryKeyDialog recoveryKey={open.key} onClose={() => setOpen(null)} />}
      {open?.kind === "dropbox" && <DropboxDialog connector={account} onClose={() => setOpen(null)} onConnected={dropboxConnected} />}
      {open?.kind === "logout" && (
        <ConfirmDialog
          title={state.kind === "dropbox" ? msg("acct.disconnectDropboxQ") : msg("acct.logoutQ")}
          text={state.kind === "dropbox" ? shellMsg("acct.disconnectHelp") : shellMsg("acct.logoutHelp")}
          confirmLabel={state.kind === "dropbox" ? msg("acct.disconnect") : msg("acct.logout")}
          danger
          onConfirm={() => logout(false)}
          onClose={() => setOpen((now) => (now?.kind === "logout" ? null : now))}
        />
      )}
      {open?.kind === "unsent" && (
        <ConfirmDialog
          title={msg("acct.unsentTitle")}
          text={msg("acct.unsentBody", { count: open.count, hint: msg("acct.unsentHintOffline") })}
          confirmLabel={msg("acct.discardAndLogout")}
          danger
          onConfirm={() => logout(true)}
          onClose={() => setOpen(null)}
        />
      )}
    </>
  );

  if (state.kind === "none") {
    return (
      <div class="account-section">
        {account.accountDeletedRemotely && (
          <div class="account-notice" role="status">
            <p>{msg("acct.deletedNotice")}</p>
            <Button size="small" onClick={() => account.dismissDeletedNotice()}>
              {msg("acct.gotIt")}
            </Button>
          </div>
        )}
        <p class="settings-note">{shellMsg("acct.noAccount")}</p>
        <p class="settings-note">{shellMsg("acct.createSub")}</p>
        <div class="account-buttons">
          <Button variant="primary" onClick={() => setOpen({ kind: "account", mode: "signup" })}>
            {msg("acct.signup")}
          </Button>
          <Button onClick={() => setOpen({ kind: "account", mode: "signin" })}>{msg("acct.signin")}</Button>
        </div>
        {account.dropboxConfigured && <DropboxOffer onConnect={connectDropbox} />}
        {dialogs}
      </div>
    );
  }

  const words = syncWords();
  const line = syncLineText(status, words);
  const manage = (): ManageDeps | null =>
    state.kind === "cloud"
      ? {
          ctx: app,
          client: account.client(),
          email: state.email,
          onSignedOut: async (reason) => {
            await account.afterSignedOut(reason);
            app.bump();
            if (reason === "deleted") onCloseSettings();
          },
          deleteAccount: (args) => account.deleteAccount(args),
        }
      : null;
  const run = (open: (deps: ManageDeps) => Promise<boolean>) => () => {
    const deps = manage();
    if (deps) void open(deps).then((changed) => changed && setReload((n) => n + 1));
  };

  return (
    <div class="account-section">
      <p class="settings-state">
        {state.kind === "cloud" ? shellMsg("acct.signedInAs", { email: state.email }) : msg("acct.dropboxConnected")}
      </p>
      <p class="account-status" data-phase={status.phase} role="status">
        {line}
      </p>
      {status.phase === "auth" && state.kind === "cloud" && (
        <div>
          <Button variant="primary" onClick={() => setOpen({ kind: "account", mode: "signin" })}>
            {msg("acct.signinAgain")}
          </Button>
        </div>
      )}
      {state.kind === "dropbox" && (
        <DropboxConnectedNotes authLost={status.phase === "auth"} {...(account.dropboxConfigured ? { onReconnect: connectDropbox } : {})} />
      )}
      {!state.recoveryConfirmed && (
        <div class="account-notice" role="status">
          <p>{msg("acct.recoveryNotice")}</p>
          <Button
            size="small"
            onClick={() =>
              void account.getPendingRecoveryKey().then((key) => {
                if (key) setOpen({ kind: "recovery", key });
                else app.toast(msg("rk.cantShow"), { error: true });
              })
            }
          >
            {msg("acct.saveRecovery")}
          </Button>
        </div>
      )}
      <div class="account-buttons">
        <Button disabled={status.phase === "syncing" || !scheduler.active} onClick={() => void scheduler.syncNow()}>
          {msg("acct.syncNow")}
        </Button>
        <Button variant="danger" disabled={open?.kind === "logout"} onClick={() => setOpen({ kind: "logout" })}>
          {state.kind === "cloud" ? msg("acct.logout") : msg("acct.disconnect")}
        </Button>
      </div>
      {state.kind === "cloud" && (
        <div class="account-manage">
          <Button variant="link" onClick={run(openUsageDialog)}>
            {msg("acct.limits")}
          </Button>
          <Button variant="link" onClick={run(openChangePasswordDialog)}>
            {msg("acct.changePassword")}
          </Button>
          {totpEnabled !== null && (
            <span class="account-totp">
              {msg("acct.totp")}: {totpEnabled ? msg("acct.on") : msg("acct.off")}{" "}
              <Button variant="link" onClick={run(totpEnabled ? openTwoFactorDisableDialog : openTwoFactorSetupDialog)}>
                {totpEnabled ? msg("acct.totpDisable") : msg("acct.totpEnable")}
              </Button>
            </span>
          )}
          <Button variant="link" onClick={run(openDevicesDialog)}>
            {msg("acct.devices")}
          </Button>
          <Button variant="link" onClick={run((deps) => openDeleteAccountDialog(deps, { totpEnabled: totpEnabled ?? false }))}>
            {msg("acct.deleteRow")}
          </Button>
        </div>
      )}
      {dialogs}
    </div>
  );
}
