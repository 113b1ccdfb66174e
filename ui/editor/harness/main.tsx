// The note editor alone, in the real application context against the test
// host, for the browser tests. Not part of the application's page.
import { render } from "preact";
import { useState } from "preact/hooks";
import type { NoteItem } from "../../../core/store/item";
import { AppProvider, useApp } from "../../app";
import { loadPrefs } from "../../app/prefs";
import { installPageBehaviour } from "../../kit/pageBehaviour";
import { createPagePlatform, failureText } from "../../platform";
import { startUp } from "../../startup/startup";
import { type EditorHandle, NoteEditor } from "../NoteEditor";
import "../../styles.css";

declare global {
  interface Window {
    harness?: {
      handle: EditorHandle | null;
      open(id: string): void;
      create(fields: Partial<Pick<NoteItem, "title" | "body">>): Promise<string>;
      get(id: string): Promise<NoteItem | null>;
      /** Changes a note as sync would, and tells the screens. */
      changeElsewhere(id: string, fields: Partial<Pick<NoteItem, "title" | "body">>): Promise<void>;
    };
  }
}

function Harness() {
  const app = useApp();
  const [noteId, setNoteId] = useState<string | null>(null);
  const [preview, setPreview] = useState(false);
  const repo = app.services.repo;
  window.harness ??= {
    handle: null,
    open: (id) => setNoteId(id),
    create: async (fields) => (await repo.createNote(fields)).id,
    get: async (id) => (await repo.get(id)) as NoteItem | null,
    changeElsewhere: async () => undefined,
  };
  window.harness.changeElsewhere = async (id, fields) => {
    await repo.updateNote(id, fields);
    app.bump();
  };
  window.harness.open = (id) => setNoteId(id);
  if (noteId === null) return <p>no note</p>;
  return (
    <div style={{ height: "100vh" }}>
      <NoteEditor
        noteId={noteId}
        focusIntent="auto"
        preview={preview}
        onPreviewChange={setPreview}
        onGone={() => setNoteId(null)}
        onOpenNote={setNoteId}
        onHandle={(handle) => {
          window.harness!.handle = handle;
        }}
      />
    </div>
  );
}

async function main() {
  installPageBehaviour();
  const platform = createPagePlatform();
  const services = await startUp({ platform });
  const prefs = await loadPrefs(platform.secrets);
  render(
    <AppProvider services={services} initialPrefs={{ ...prefs, language: "en" }}>
      <Harness />
    </AppProvider>,
    document.getElementById("app")!,
  );
}

main().catch((failure) => {
  document.getElementById("app")!.textContent = failureText(failure);
  throw failure;
});
