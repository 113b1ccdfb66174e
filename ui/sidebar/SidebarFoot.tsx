// The sidebar's foot, pinned below the rows: the sync dot and status line
// (a press opens the settings, where the account lives), the sync button
// while an account is signed in, and the settings button.
import { useAccountState } from "../account/useAccount";
import { useApp } from "../app";
import { syncMessageText } from "../../core/sync/status";
import { msg, shellMsg, useLanguage } from "../i18n";
import { SHORTCUTS } from "../i18n/linux";
import { IconButton } from "../kit";
import { SyncStatusLine, useSyncStatus } from "../syncstatus/SyncStatusLine";
import { syncWords } from "../syncstatus/words";

export function SidebarFoot({ onSettings }: { onSettings(): void }) {
  useLanguage();
  const { account, scheduler } = useApp().services;
  const state = useAccountState(account);
  const status = useSyncStatus(scheduler);
  const signedIn = state.kind !== "none";
  const failed = status.phase === "error" || status.phase === "auth" || status.phase === "deleted";
  const words = syncWords();
  const syncLabel = failed
    ? (status.error ? syncMessageText(status.error, words) : "") || shellMsg("acct.syncFailedToast")
    : shellMsg("sync.now");
  return (
    <div class="sb-foot">
      <button type="button" class="sb-status" title={msg("settings.title")} onClick={onSettings}>
        <SyncStatusLine sync={scheduler} words={words} local={!signedIn} />
      </button>
      {signedIn && (
        <IconButton
          icon={failed ? "alert" : "refresh"}
          label={syncLabel}
          shortcut={SHORTCUTS.sync}
          spin={status.phase === "syncing"}
          disabled={status.phase === "syncing" || !scheduler.active}
          onClick={() => void scheduler.syncNow()}
        />
      )}
      <IconButton icon="settings" label={msg("sb.settings")} shortcut={SHORTCUTS.settings} onClick={onSettings} />
    </div>
  );
}
