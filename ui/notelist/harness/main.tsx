// The notes list alone, in the real application context against the test
// host, for the browser tests and the list benchmark. A small stand-in for
// the shell holds the view, the search text and the open note. Not part of
// the application's page.
import { render } from "preact";
import { useRef, useState } from "preact/hooks";
import { makeNote } from "../../../core/store/item";
import type { NotesRepo } from "../../../core/store/notesRepo";
import { AppProvider, useApp } from "../../app";
import { loadPrefs } from "../../app/prefs";
import { installPageBehaviour } from "../../kit/pageBehaviour";
import { createPagePlatform, failureText } from "../../platform";
import { startUp } from "../../startup/startup";
import { type NoteListHandle, NoteListPane, type OpenHow } from "../NoteListPane";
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
      /** Puts `count` generated notes straight into the store, `batch` per transaction. */
      seed(count: number, options?: { bodyLength?: number; batch?: number }): Promise<void>;
      /** Stores a note made at a given time, pinned then when asked. */
      putNote(fields: NoteFields, at: number, pinned?: boolean): Promise<string>;
    };
  }
}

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
    seed: (count, options) => seed(app.services.repo, count, options),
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
      <div ref={editor} class="harness-editor" tabIndex={-1} data-open={openId ?? ""} style={{ flex: 1, padding: "16px" }}>
        {openId}
      </div>
    </div>
  );
}

async function seed(repo: NotesRepo, count: number, options: { bodyLength?: number; batch?: number } = {}) {
  const bodyLength = options.bodyLength ?? 2048;
  const batch = options.batch ?? 500;
  const words = "garden river quiet window morning letter paper light сад река тихо окно утро письмо бумага свет".split(" ");
  let state = 46;
  const random = () => {
    state = (state * 1_103_515_245 + 12_345) % 2_147_483_648;
    return state / 2_147_483_648;
  };
  const text = (length: number) => {
    let out = "";
    while (out.length < length) out += words[Math.floor(random() * words.length)] + (random() < 0.1 ? ".\n" : " ");
    return out.slice(0, length);
  };
  const t0 = 1_700_000_000_000;
  for (let from = 0; from < count; from += batch) {
    await repo.store.transact(async (tx) => {
      for (let i = from; i < Math.min(count, from + batch); i++) {
        const id = `00000001-0000-4000-8000-${String(i).padStart(12, "0")}`;
        const note = makeNote({ title: text(30).trim(), body: text(bodyLength) }, { id, now: t0 + i * 1000 });
        await tx.put(id, { current: note, base: null, pending: { changeId: null, sent: [] } });
      }
    });
  }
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
