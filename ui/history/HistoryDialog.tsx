// The version history of one note: the earlier versions listed on the left
// (this device's and the service's together), the picked one readable on the
// right, and Restore, which asks first and puts it back as a new edit.
import { useEffect, useMemo, useState } from "preact/hooks";
import { useApp } from "../app";
import { flushAll, flushFailureMessage } from "../editor/flushRegistry";
import { formatDate, msg, shellMsg, useLanguage } from "../i18n";
import { Button, ConfirmDialog, Dialog, EmptyState, InlineAlert, failureMessage } from "../kit";
import { type HistoryLoad, type HistorySource, type VersionEntry, loadHistory, restoreVersion, versionSnippet } from "./history";
import "./history.css";

export interface HistoryDialogProps {
  noteId: string;
  onClose: () => void;
  /** Where versions beyond this device's come from; what the application's services say unless given. */
  source?: HistorySource;
  flush?: () => Promise<void>;
}

function when(at: number): string {
  return formatDate(at, { day: "numeric", month: "short", year: "numeric", hour: "2-digit", minute: "2-digit" });
}

export function HistoryDialog({ noteId, onClose, source, flush = flushAll }: HistoryDialogProps) {
  useLanguage();
  const app = useApp();
  const { repo } = app.services;
  const from = useMemo<HistorySource>(() => (source !== undefined ? source : (app.services.history?.() ?? null)), [source]);
  const [load, setLoad] = useState<HistoryLoad | null>(null);
  const [picked, setPicked] = useState<number | null>(null);
  const [asking, setAsking] = useState(false);
  const [restoring, setRestoring] = useState(false);

  useEffect(() => {
    let live = true;
    void loadHistory(
      {
        flushAll: flush,
        repo,
        source: from,
        flushMessage: flushFailureMessage,
        texts: {
          saveFirst: (message) => shellMsg("hist.saveFirst", { message }),
          notFound: () => msg("note.notFound"),
          loadFailed: (message) => `${msg("hist.loadFailed")}: ${message}`,
        },
      },
      noteId,
    ).then((next) => {
      if (live) setLoad(next);
    });
    return () => {
      live = false;
    };
  }, [noteId]);

  const history = load?.status === "loaded" ? load.history : null;
  const entry: VersionEntry | null = history && picked !== null ? (history.entries[picked] ?? null) : null;

  const restore = async () => {
    if (!entry) return;
    setRestoring(true);
    const outcome = await restoreVersion({ flushAll: flush, repo, flushMessage: flushFailureMessage }, noteId, entry);
    setRestoring(false);
    if (outcome.status === "failed") {
      app.toast(`${msg("note.restoreFailed")}: ${outcome.message}`, { error: true });
      return;
    }
    app.bump();
    app.toast(shellMsg("hist.restored"));
    onClose();
  };

  const footer = (
    <>
      <Button disabled={restoring} onClick={onClose}>
        {msg("common.close")}
      </Button>
      <Button variant="primary" busy={restoring} disabled={!entry || restoring} onClick={() => setAsking(true)}>
        {msg("common.restore")}
      </Button>
    </>
  );

  return (
    <Dialog title={msg("hist.title")} wide closable={!restoring} onClose={onClose} footer={footer} class="history-dialog">
      {load === null ? (
        <p class="history-loading">{shellMsg("hist.loading")}</p>
      ) : load.status === "failed" ? (
        <InlineAlert>{load.text}</InlineAlert>
      ) : (
        <>
          {load.history.remoteError !== null && (
            <div class="history-remote-failed">
              <InlineAlert>{shellMsg("hist.remoteFailed", { message: failureMessage(load.history.remoteError) })}</InlineAlert>
            </div>
          )}
          {load.history.dropbox && <p class="history-note">{msg("hist.noteDropbox")}</p>}
          {load.history.entries.length === 0 ? (
            <EmptyState title={msg("hist.empty")} text={msg("hist.emptyText")} />
          ) : (
            <div class="history-split">
              <ul class="history-list" aria-label={msg("hist.title")}>
                {load.history.entries.map((version, index) => (
                  <li key={index}>
                    <button
                      type="button"
                      class="history-item"
                      aria-pressed={picked === index}
                      onClick={() => setPicked(index)}
                    >
                      <span class="history-when">{when(version.at)}</span>
                      <span class="history-source">{shellMsg(version.source === "local" ? "hist.local" : "hist.cloud")}</span>
                      <span class="history-snippet">{versionSnippet(version)}</span>
                    </button>
                  </li>
                ))}
              </ul>
              <div class="history-reader" aria-live="polite">
                {entry ? (
                  <>
                    <h3 class="history-title">{entry.title.trim() !== "" ? entry.title : msg("common.untitled")}</h3>
                    <pre class="history-body">{entry.body}</pre>
                  </>
                ) : (
                  <p class="history-pick">{shellMsg("hist.pick")}</p>
                )}
              </div>
            </div>
          )}
        </>
      )}
      {asking && entry && (
        <ConfirmDialog
          title={msg("hist.restoreQ")}
          text={msg("hist.restoreBody")}
          confirmLabel={msg("common.restore")}
          onConfirm={() => {
            setAsking(false);
            void restore();
          }}
          onClose={() => setAsking(false)}
        />
      )}
    </Dialog>
  );
}
