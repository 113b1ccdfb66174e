// The Dropbox part of the settings: connect when nothing syncs yet; once
// connected, the state, the status line, reconnecting after lost access,
// the recovery key reminder, Sync now and Disconnect. Shows nothing where
// Dropbox has no part (another account, or no app key and nothing stored).
import { useEffect, useState } from "preact/hooks";
import type { AccountRecord } from "../../core/dropbox/connection";
import { UnsyncedChangesError } from "../../core/errors";
import { useApp } from "../app";
import type { SyncWords } from "../../core/sync/status";
import { currentLanguage, msg, sharedCatalogue, shellMsg, useLanguage } from "../i18n";
import { Button, ConfirmDialog } from "../kit";
import { failureMessage } from "../kit/dialogs";
import { SyncStatusLine, useSyncStatus } from "../syncstatus/SyncStatusLine";
import { DropboxDialog } from "./DropboxDialog";
import { RecoveryKeyDialog } from "./RecoveryKeyDialog";
import type { DropboxLink } from "./service";
import "./dropbox.css";

/** The status line's words, from whichever catalogue holds each key. */
function syncWords(): SyncWords {
  const lookup = (key: string, params?: Record<string, string | number>): string => {
    const call = (key in sharedCatalogue.en ? msg : shellMsg) as (key: string, params?: Record<string, string | number>) => string;
    return call(key, params);
  };
  return { lang: currentLanguage(), text: lookup };
}

type Open =
  | { kind: "connect" }
  | { kind: "recovery"; key: string }
  | { kind: "disconnect" }
  | { kind: "unsent"; count: number }
  | null;

function useAccount(link: DropboxLink): AccountRecord {
  const [state, setState] = useState(link.connection.state);
  useEffect(() => {
    setState(link.connection.state);
    return link.connection.subscribe(setState);
  }, [link]);
  return state;
}

export interface DropboxSectionProps {
  /** After a disconnection: the settings close and every screen reads its data again. */
  onDisconnected?: () => void;
}

export function DropboxSection({ onDisconnected }: DropboxSectionProps) {
  const link = useApp().services.dropbox;
  if (!link) return null;
  return <DropboxPart link={link} onDisconnected={onDisconnected} />;
}

function DropboxPart({ link, onDisconnected }: { link: DropboxLink; onDisconnected?: () => void }) {
  useLanguage();
  const { toast, bump } = useApp();
  const account = useAccount(link);
  const status = useSyncStatus(link.scheduler);
  const [open, setOpen] = useState<Open>(null);
  const close = () => setOpen(null);
  const words = syncWords();

  const connected = (recoveryKey: string | null) => {
    bump();
    if (recoveryKey !== null) setOpen({ kind: "recovery", key: recoveryKey });
    else {
      close();
      toast(msg("acct.dropboxConnected"));
    }
  };

  const disconnect = async (discardUnsynced: boolean) => {
    try {
      await link.connection.disconnect({ discardUnsynced });
      bump();
      onDisconnected?.();
    } catch (failure) {
      if (failure instanceof UnsyncedChangesError) setOpen({ kind: "unsent", count: failure.count });
      else toast(`${msg("acct.logoutFailed")}: ${failureMessage(failure)}`, { error: true });
    }
  };

  if (account.kind === "cloud") return null;
  if (account.kind === "none" && !link.connection.configured) return null;

  return (
    <div class="dropbox-section">
      {account.kind === "none" ? (
        <>
          <p class="settings-note">{msg("acct.dropboxSub")}</p>
          <div class="settings-buttons">
            <Button icon="refresh" onClick={() => setOpen({ kind: "connect" })}>
              {msg("acct.connectDropbox")}
            </Button>
          </div>
        </>
      ) : (
        <>
          <p class="settings-state">
            <span class="settings-dot settings-dot-on" aria-hidden="true" />
            {msg("acct.dropboxConnected")}
          </p>
          <p class="dropbox-status">
            <SyncStatusLine sync={link.scheduler} words={words} />
          </p>
          {status.phase === "auth" && (
            <div class="dropbox-notice" role="status">
              <p>{msg("acct.authLostDropbox")}</p>
              {link.connection.configured && (
                <Button variant="primary" onClick={() => setOpen({ kind: "connect" })}>
                  {msg("acct.reconnectDropbox")}
                </Button>
              )}
            </div>
          )}
          {!account.recoveryConfirmed && (
            <div class="dropbox-notice" role="status">
              <p>{msg("acct.recoveryNotice")}</p>
              <Button
                onClick={async () => {
                  const key = await link.connection.getPendingRecoveryKey().catch(() => null);
                  if (key === null) toast(msg("rk.cantShow"), { error: true });
                  else setOpen({ kind: "recovery", key });
                }}
              >
                {msg("acct.saveRecovery")}
              </Button>
            </div>
          )}
          <p class="settings-note">{msg("acct.dropboxHistory")}</p>
          <div class="settings-buttons">
            <Button icon="refresh" disabled={status.phase === "syncing" || status.phase === "auth" || !link.scheduler.active} onClick={() => void link.scheduler.syncNow()}>
              {msg("acct.syncNow")}
            </Button>
            <Button variant="danger" onClick={() => setOpen({ kind: "disconnect" })}>
              {msg("acct.disconnect")}
            </Button>
          </div>
        </>
      )}

      {open?.kind === "connect" && <DropboxDialog link={link} onClose={close} onConnected={connected} />}
      {open?.kind === "recovery" && (
        <RecoveryKeyDialog
          recoveryKey={open.key}
          onClose={close}
          onConfirm={async () => {
            await link.connection.confirmRecoveryKey();
            close();
            toast(msg("rk.saved"));
          }}
        />
      )}
      {open?.kind === "disconnect" && (
        <ConfirmDialog
          title={msg("acct.disconnectDropboxQ")}
          text={shellMsg("acct.disconnectHelp")}
          confirmLabel={msg("acct.disconnect")}
          danger
          onConfirm={() => disconnect(false)}
          onClose={() => setOpen((now) => (now?.kind === "disconnect" ? null : now))}
        />
      )}
      {open?.kind === "unsent" && (
        <ConfirmDialog
          title={msg("acct.unsentTitle")}
          text={msg("acct.unsentBody", { count: open.count, hint: msg("acct.unsentHintOffline") })}
          confirmLabel={msg("acct.discardAndLogout")}
          danger
          onConfirm={() => disconnect(true)}
          onClose={() => setOpen((now) => (now?.kind === "unsent" ? null : now))}
        />
      )}
    </div>
  );
}
