// The notes list alone, in the real application context against the test
// host, for the browser tests and the list benchmark. A small stand-in for
// the shell holds the view, the search text and the open note. Not part of
// the application's page.
import { render } from "preact";
import { useRef, useState } from "preact/hooks";
import { makeNote } from "../../../core/store/item";
import type { NotesRepo } from "../../../core/store/notesRepo";
import { AppProvider, useApp } from "../../app";
import { registerFlush } from "../../editor/flushRegistry";
import { loadPrefs } from "../../app/prefs";
import { installPageBehaviour } from "../../kit/pageBehaviour";
import { createPagePlatform, failureText } from "../../platform";
import { startUp } from "../../startup/startup";
import { NoteEditor } from "../../editor/NoteEditor";
import { type NoteListHandle, NoteListPane, type OpenHow } from "../NoteListPane";
import { seedGeneratedNotes } from "./generatedNotes";
import type { ViewSelection } from "../view";
import "../../styles.css";

type NoteFields = { title?: string; body?: string; notebookId?: string | null; tagIds?: string[] };

declare global {
  interface Window {
    listHarness?: {
      repo: NotesRepo;
      setView(view: ViewSelection): void;
      setOpen(id: string | null): void;
      bump(): void;
      /** Every open the pane asked for, in order. */
      opened: { id: string; how: OpenHow }[];
      gone: string[];
      entered: number;
      handle: NoteListHandle | null;
      /** Puts `count` generated notes straight into the store. */
      seed(count: number, options?: { bodyLength?: number }): Promise<void>;
      /** Makes every flush before a move to the trash fail with this message, or succeed again with null. */
      failFlush(message: string | null): void;
      /** Stores a note made at a given time, pinned then when asked. */
      putNote(fields: NoteFields, at: number, pinned?: boolean): Promise<string>;
    };
  }
}

let failing: (() => void) | null = null;
// With ?editor=1 the open note shows in the real editor, as in the window.
const withEditor = new URLSearchParams(window.location.search).get("editor") === "1";

function Harness() {
  const app = useApp();
  const [view, setView] = useState<ViewSelection>({ kind: "all" });
  const [query, setQuery] = useState("");
  const [openId, setOpenId] = useState<string | null>(null);
  const editor = useRef<HTMLDivElement>(null);
  const h = (window.listHarness ??= {
    repo: app.services.repo,
    setView,
    setOpen: setOpenId,
    bump: () => undefined,
    opened: [],
    gone: [],
    entered: 0,
    handle: null,
    seed: (count, options) => seedGeneratedNotes(app.services.platform.driver, count, options),
    failFlush: (message) => {
      failing?.();
      failing = message === null ? null : registerFlush(() => Promise.reject(new Error(message)));
    },
    putNote: async (fields, at, pinned = false) => {
      const note = makeNote(fields, { now: at });
      if (pinned) note.pinnedAt = at;
      await app.services.repo.store.transact((tx) => tx.put(note.id, { current: note, base: null, pending: null }));
      return note.id;
    },
  });
  h.bump = app.bump;
  h.setView = (next) => {
    setQuery("");
    setView(next);
  };
  return (
    <div style={{ display: "flex", height: "100vh" }}>
      <div style={{ width: "300px", flex: "none", borderRight: "1px solid var(--border)" }}>
        <NoteListPane
          view={view}
          query={query}
          onQueryChange={setQuery}
          openId={openId}
          onOpen={(id, how) => {
            h.opened.push({ id, how });
            setOpenId(id);
          }}
          onEnterEditor={() => {
            h.entered += 1;
            editor.current?.focus();
          }}
          onNew={() => {
            void app.services.repo
              .createNote({
                notebookId: view.kind === "notebook" ? view.id : null,
                tagIds: view.kind === "tag" ? [view.id] : [],
              })
              .then((note) => {
                if (view.kind === "trash") setView({ kind: "all" });
                setQuery("");
                setOpenId(note.id);
                app.bump();
              });
          }}
          onGone={(id) => {
            h.gone.push(id);
            if (id === openId) setOpenId(null);
          }}
          onHandle={(handle) => {
            h.handle = handle;
          }}
        />
      </div>
      {withEditor ? (
        <div style={{ flex: 1, minWidth: 0 }}>
          {openId !== null && (
            <NoteEditor
              noteId={openId}
              focusIntent="auto"
              preview={false}
              onPreviewChange={() => undefined}
              onGone={() => setOpenId(null)}
              onOpenNote={setOpenId}
              onAttach={() => undefined}
              dragging={false}
            />
          )}
        </div>
      ) : (
        <div ref={editor} class="harness-editor" tabIndex={-1} data-open={openId ?? ""} style={{ flex: 1, padding: "16px" }}>
          {openId}
        </div>
      )}
    </div>
  );
}

async function main() {
  installPageBehaviour();
  const language = new URLSearchParams(window.location.search).get("lang") === "ru" ? "ru" : "en";
  const platform = createPagePlatform();
  const services = await startUp({ platform });
  const prefs = await loadPrefs(platform.secrets);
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
