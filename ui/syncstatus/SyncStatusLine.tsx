// The sync dot and status line of the sidebar foot, read from the scheduler.
// The foot around it owns the buttons; this shows the state only.
import { useEffect, useState } from "preact/hooks";
import { type SyncStatus, type SyncWords, syncDot, syncStatusText } from "../../core/sync/status";
import "./syncstatus.css";

/** What the line reads: the scheduler, or anything that publishes its status the same way. */
export interface SyncStatusSource {
  readonly status: SyncStatus;
  subscribe(listener: (status: SyncStatus) => void): () => void;
}

export function useSyncStatus(source: SyncStatusSource): SyncStatus {
  const [status, setStatus] = useState(source.status);
  useEffect(() => {
    setStatus(source.status);
    return source.subscribe(setStatus);
  }, [source]);
  return status;
}

/**
 * The line's text: "Stored on this computer only" without an account (by
 * default: whenever no engine runs), "Sync" when the status has no words.
 */
export function syncLineText(status: SyncStatus, words: SyncWords, now: number = Date.now(), local = status.phase === "off"): string {
  if (local) return words.text("sync.local");
  return syncStatusText(status, words, now) || words.text("sb.sync");
}

export interface SyncStatusLineProps {
  sync: SyncStatusSource;
  /** The catalogue in the interface language: `{ lang: currentLanguage(), text: msg }`. */
  words: SyncWords;
  /** No account: the line says the notes stay here. Without it, whenever no engine runs. */
  local?: boolean;
}

export function SyncStatusLine({ sync, words, local }: SyncStatusLineProps) {
  const status = useSyncStatus(sync);
  const text = syncLineText(status, words, Date.now(), local);
  return (
    <span class="iw-sync-status" data-phase={status.phase} title={text}>
      <span class={`iw-sync-dot iw-sync-dot--${syncDot(status)}`} aria-hidden="true" />
      <span class="iw-sync-text" role="status">
        {text}
      </span>
    </span>
  );
}
