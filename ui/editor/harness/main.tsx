// The note editor alone, in the real application context against the test
// host, for the browser tests. Not part of the application's page.
import { render } from "preact";
import { useMemo, useState } from "preact/hooks";
import { queryTerms, termMatcher } from "../../../core/store/search";
import type { NoteItem } from "../../../core/store/item";
import { AppProvider, useApp } from "../../app";
import { type AttachTarget, attachTargetFor, pickAndAttachTo, useFileDrops } from "../../attachments/useAttachments";
import { loadPrefs } from "../../app/prefs";
import { Dialog } from "../../kit";
import { installPageBehaviour } from "../../kit/pageBehaviour";
import { lockFlag } from "../../lock/lockFlag";
import { createPagePlatform, failureText } from "../../platform";
import { PreviewFrame } from "../../preview/PreviewFrame";
import type { PreviewAction } from "../../preview/hitTargets";
import { startUp } from "../../startup/startup";
import { type EditorHandle, NoteEditor } from "../NoteEditor";
import "../../styles.css";

declare global {
  interface Window {
    harness?: {
      handle: EditorHandle | null;
      open(id: string | null): void;
      create(fields: Partial<Pick<NoteItem, "title" | "body">>): Promise<string>;
      get(id: string): Promise<NoteItem | null>;
      /** Changes a note as sync would, and tells the screens. */
      changeElsewhere(id: string, fields: Partial<Pick<NoteItem, "title" | "body">>): Promise<void>;
      /** Shows a fragment in a bare preview frame, however hostile, in place of the editor. */
      frame(html: string): void;
      /** What the bare frame's buttons asked for. */
      frameActions: PreviewAction[];
      /** Opens a dialog of the interface over the editor, or closes it. */
      dialog(open: boolean): void;
      /** Sets the page's lock flag, as the lock screen does. */
      lock(locked: boolean): void;
      /** Marks the words of a search in the note, as the list's search box does. */
      search(query: string): void;
      /** Typewriter scrolling on or off, as focus mode does. */
      typewriter(on: boolean): void;
      /** Shows the preview or the editor. */
      preview(on: boolean): void;
    };
  }
}

function Harness() {
  const app = useApp();
  const [noteId, setNoteId] = useState<string | null>(null);
  const [preview, setPreview] = useState(false);
  const [rawFrame, setRawFrame] = useState<string | null>(null);
  const [dialogOpen, setDialogOpen] = useState(false);
  const [query, setQuery] = useState("");
  const [typewriter, setTypewriter] = useState(false);
  const matcher = useMemo(() => termMatcher(queryTerms(query)), [query]);
  const target = (): AttachTarget => attachTargetFor(window.harness?.handle ?? null, setNoteId);
  const dragging = useFileDrops(app, { target });
  const repo = app.services.repo;
  window.harness ??= {
    handle: null,
    open: (id) => setNoteId(id),
    create: async (fields) => (await repo.createNote(fields)).id,
    get: async (id) => (await repo.get(id)) as NoteItem | null,
    changeElsewhere: async () => undefined,
    frame: () => undefined,
    frameActions: [],
    dialog: () => undefined,
    lock: (locked) => lockFlag.set(locked),
    search: () => undefined,
    typewriter: () => undefined,
    preview: () => undefined,
  };
  window.harness.search = setQuery;
  window.harness.typewriter = setTypewriter;
  window.harness.preview = setPreview;
  window.harness.dialog = setDialogOpen;
  window.harness.frame = (html) => setRawFrame(html);
  window.harness.changeElsewhere = async (id, fields) => {
    await repo.updateNote(id, fields);
    app.bump();
  };
  window.harness.open = (id) => setNoteId(id);
  if (rawFrame !== null) {
    return <PreviewFrame html={rawFrame} label="Preview" onAction={(action) => window.harness!.frameActions.push(action)} />;
  }
  if (noteId === null) return <p class={dragging ? "harness-empty dragging" : "harness-empty"}>no note</p>;
  return (
    <div style={{ height: "100vh" }}>
      <NoteEditor
        noteId={noteId}
        focusIntent="auto"
        preview={preview}
        onPreviewChange={setPreview}
        onGone={() => setNoteId(null)}
        onOpenNote={setNoteId}
        onAttach={() => void pickAndAttachTo(app, target())}
        dragging={dragging}
        matcher={matcher}
        typewriter={typewriter}
        onHandle={(handle) => {
          window.harness!.handle = handle;
        }}
      />
      {dialogOpen && (
        <Dialog title="A dialog" onClose={() => setDialogOpen(false)}>
          <p>Open over the editor.</p>
        </Dialog>
      )}
    </div>
  );
}

async function main() {
  installPageBehaviour();
  const platform = createPagePlatform();
  const services = await startUp({ platform });
  const prefs = await loadPrefs(platform.secrets);
  const language = new URLSearchParams(window.location.search).get("lang") === "ru" ? "ru" : "en";
  render(
    <AppProvider services={services} initialPrefs={{ ...prefs, language }}>
      <Harness />
    </AppProvider>,
    document.getElementById("app")!,
  );
}

main().catch((failure) => {
  document.getElementById("app")!.textContent = failureText(failure);
  throw failure;
});
