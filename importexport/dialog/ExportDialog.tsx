// Exporting every note as a zip of Markdown files: the panel (in the dialog
// the menu opens, and fit for the settings) with its warning, the running
// export with its progress, and what went wrong in its place.
import { useEffect, useRef, useState } from "preact/hooks";
import { useApp } from "../../ui/app";
import { flushAll } from "../../ui/editor/flushRegistry";
import { msg, shellMsg, useLanguage } from "../../ui/i18n";
import { Button, Dialog, InlineAlert } from "../../ui/kit";
import { exportMarkdownZip } from "../export/markdownZip";
import { repoExportSource } from "../export/repoSource";
import { type ExportDeps, type ExportOutcome, runExport } from "../export/runExport";
import "./import.css";

const exportTexts: ExportDeps["texts"] = {
  saveFirst: (message) => shellMsg("export.saveFirst", { message }),
  failed: (message) => shellMsg("export.failed", { message }),
};

export interface ExportPanelProps {
  /** The file was saved; the notice is already shown. */
  onSaved?: () => void;
  /** Tells the holder when an export starts and ends, so that it can hold its own closing. */
  onRunningChange?: (running: boolean) => void;
  /** Writes the edits still in memory; the window's own registry unless given. */
  flush?: () => Promise<void>;
  /** Takes the focus when its dialog opens. */
  autofocus?: boolean;
}

interface Progress {
  done: number;
  total: number;
}

export function ExportPanel({ onSaved, onRunningChange, flush = flushAll, autofocus }: ExportPanelProps) {
  useLanguage();
  const app = useApp();
  const [running, setRunning] = useState(false);
  const [progress, setProgress] = useState<Progress | null>(null);
  const [error, setError] = useState<string | null>(null);
  const mounted = useRef(true);
  useEffect(
    () => () => {
      mounted.current = false;
    },
    [],
  );

  const start = async () => {
    if (running) return;
    setRunning(true);
    setError(null);
    setProgress(null);
    onRunningChange?.(true);
    const { platform, repo } = app.services;
    let outcome: ExportOutcome;
    try {
      outcome = await runExport(
        {
          flushAll: flush,
          build: (report) => exportMarkdownZip(repoExportSource(repo), Date.now(), report),
          save: (name, bytes) => platform.files.save(name, bytes),
          texts: exportTexts,
        },
        (done, total) => {
          if (mounted.current) setProgress({ done, total });
        },
      );
    } finally {
      onRunningChange?.(false);
    }
    if (outcome.status === "saved") app.toast(shellMsg("export.done"));
    if (!mounted.current) return;
    setRunning(false);
    setProgress(null);
    if (outcome.status === "failed") setError(outcome.message);
    if (outcome.status === "saved") onSaved?.();
  };

  const share = progress && progress.total > 0 ? Math.min(1, progress.done / progress.total) : 0;
  return (
    <div class="export-panel">
      <p class="import-intro">{shellMsg("export.body")}</p>
      <p class="export-warn">{shellMsg("export.warn")}</p>
      <Button variant="primary" autofocus={autofocus} busy={running} disabled={running} onClick={() => void start()}>
        {running ? shellMsg("export.working") : shellMsg("export.button")}
      </Button>
      {running && progress && progress.total > 0 && (
        <>
          <div
            class="import-progress export-progress"
            role="progressbar"
            aria-label={shellMsg("export.working")}
            aria-valuemin={0}
            aria-valuemax={progress.total}
            aria-valuenow={progress.done}
          >
            <div class="import-progress-fill" style={{ width: `${(share * 100).toFixed(1)}%` }} />
          </div>
          <p class="import-progress-text" aria-hidden="true">
            {shellMsg("import.progress", { done: progress.done, total: progress.total })}
          </p>
        </>
      )}
      {error && <InlineAlert>{error}</InlineAlert>}
    </div>
  );
}

export interface ExportDialogProps {
  onClose: () => void;
  flush?: () => Promise<void>;
}

/** "Export all notes", opened from the File menu; it closes once the file is saved. */
export function ExportDialog({ onClose, flush }: ExportDialogProps) {
  useLanguage();
  const [running, setRunning] = useState(false);
  return (
    <Dialog
      title={shellMsg("export.title")}
      closable={!running}
      onClose={onClose}
      class="export-dialog"
      footer={
        <Button disabled={running} onClick={onClose}>
          {msg("common.close")}
        </Button>
      }
    >
      <ExportPanel onSaved={onClose} onRunningChange={setRunning} flush={flush} autofocus />
    </Dialog>
  );
}
