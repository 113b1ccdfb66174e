// The import dialog: the four kinds of source, the running import with its
// progress and a way to stop it, the error of a failed try, and the result.
import { useEffect, useMemo, useState } from "preact/hooks";
import { useApp } from "../../ui/app";
import { currentLanguage, formatSize, msg, shellMsg, useLanguage } from "../../ui/i18n";
import { Button, Dialog, InlineAlert, failureMessage } from "../../ui/kit";
import { IMPORT_KINDS, type ImportKind } from "../bundle";
import { importBundle } from "../importBundle";
import { type ImportDeps, type ImportTexts, MAX_IMPORT_BYTES } from "../pipeline";
import { type ReadBundle, createWorkerReader, createWorkerStreamReader, readStreamInPage } from "../readerWorker";
import { ImportSession, type ImportSessionState, resultText } from "../session";
import "./import.css";

const importTexts: ImportTexts = {
  tooBig: (name, limit) => shellMsg("import.tooBig", { name, size: formatSize(limit) }),
  readFailed: (name, message) => shellMsg("import.readFailed", { name, message }),
  notebookTitle: (source, date) => msg("ie.notebookTitle", { source, date }),
};

function kindTitle(kind: ImportKind): string {
  switch (kind) {
    case "jex":
      return "Joplin (.jex)";
    case "mdzip":
      return msg("ie.mdzipTitle");
    case "md":
      return msg("ie.mdTitle");
    case "enex":
      return "Evernote (.enex)";
  }
}

function kindSubtitle(kind: ImportKind): string {
  switch (kind) {
    case "jex":
      return msg("ie.jexSub");
    case "mdzip":
      return msg("ie.mdzipSub");
    case "md":
      return msg("ie.mdSub");
    case "enex":
      return msg("ie.enexSub");
  }
}

export interface ImportDialogProps {
  onClose: () => void;
  /** The reader to use; the worker by default. */
  read?: ReadBundle;
}

export function ImportDialog({ onClose, read }: ImportDialogProps) {
  useLanguage();
  const app = useApp();
  const session = useMemo(() => {
    const { platform, repo } = app.services;
    const deps: ImportDeps = {
      files: platform.files,
      read: read ?? createWorkerReader(),
      // A reader given for the page's own thread streams there too.
      readStream: read ? readStreamInPage : createWorkerStreamReader(),
      write: (bundle, title, signal, progress) => importBundle(repo, bundle, title, { signal, progress }),
      texts: importTexts,
      get language() {
        return currentLanguage();
      },
    };
    return new ImportSession(deps, {
      onImported: () => {
        app.bump();
        app.toast(msg("ie.done"));
      },
      failureText: failureMessage,
    });
  }, []);
  const [state, setState] = useState<ImportSessionState>(session.current);
  useEffect(() => session.subscribe(setState), [session]);
  // Closing the window's dialog mid-import is refused, but an unmount must not leave one running.
  useEffect(() => () => session.cancel(), [session]);

  const running = state.running !== null;
  const footer = (
    <>
      {running && <Button onClick={() => session.cancel()}>{msg("common.cancel")}</Button>}
      <Button variant="primary" disabled={running} onClick={onClose}>
        {msg("common.close")}
      </Button>
    </>
  );

  return (
    <Dialog title={shellMsg("import.title")} wide closable={!running} onClose={onClose} footer={footer} class="import-dialog">
      {state.result ? (
        <div class="import-result">
          <h3 class="import-result-title">{msg("ie.done")}</h3>
          <p class="import-result-text">
            {resultText(
              state.result,
              (p) => msg("ie.doneBody", p),
              (p) => msg("ie.warnings", p),
            )}
          </p>
          <Button onClick={() => session.again()}>{shellMsg("import.again")}</Button>
        </div>
      ) : (
        <>
          <p class="import-intro">{shellMsg("import.intro", { size: formatSize(MAX_IMPORT_BYTES) })}</p>
          <ul class="import-kinds">
            {IMPORT_KINDS.map((kind) => (
              <li class="import-kind" key={kind}>
                <div class="import-kind-text">
                  <div class="import-kind-title">{kindTitle(kind)}</div>
                  <div class="import-kind-sub">{kindSubtitle(kind)}</div>
                </div>
                <Button busy={state.running === kind} disabled={running} onClick={() => void session.start(kind)}>
                  {state.running === kind ? msg("ie.importing") : shellMsg("import.pick")}
                </Button>
              </li>
            ))}
          </ul>
          {running && <ProgressBar state={state} />}
          <p class="import-privacy">{shellMsg("import.privacy")}</p>
          {state.error && <InlineAlert>{state.error}</InlineAlert>}
        </>
      )}
    </Dialog>
  );
}

/** A determinate bar once the reader knows how many notes there are. */
function ProgressBar({ state }: { state: ImportSessionState }) {
  const progress = state.progress;
  const known = progress?.total !== undefined && progress.total > 0 && progress.done !== undefined;
  const share = known ? Math.min(1, (progress.done as number) / (progress.total as number)) : 0;
  return (
    <>
      <div
        class={known ? "import-progress" : "import-progress import-progress-unknown"}
        role="progressbar"
        aria-label={msg("ie.importing")}
        aria-valuemin={0}
        aria-valuemax={known ? progress.total : undefined}
        aria-valuenow={known ? progress.done : undefined}
        data-phase={progress?.phase}
      >
        <div class="import-progress-fill" style={{ width: `${(share * 100).toFixed(1)}%` }} />
      </div>
      {known && progress.unit !== "bytes" && (
        <p class="import-progress-text" aria-hidden="true">
          {shellMsg("import.progress", { done: progress.done as number, total: progress.total as number })}
        </p>
      )}
    </>
  );
}
