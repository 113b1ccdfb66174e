// The editor pane's logic against the real store, with a clock moved by hand
// and a store that can be made to refuse writes.
import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { type KeySet, deriveKeySet } from "../../core/keys/keySet";
import { initCrypto } from "../../core/keys/sodium";
import type { NoteItem } from "../../core/store/item";
import { LocalStore } from "../../core/store/localStore";
import { NotesRepo } from "../../core/store/notesRepo";
import { manualClock, seededRandom } from "../../core/store/testing";
import { useFileHost } from "../testing/fileHost";
import { FakeTimers } from "./fakeTimers";
import { FlushRegistry } from "./flushRegistry";
import { KeptBuffers } from "./keptBuffers";
import { readAhead } from "./readAhead";
import { type BodyView, NotePane, type PaneContext } from "./notePane";
import { type RefusingDriver, refusingDriver } from "./testStore";

const host = useFileHost();
const T0 = 1_700_000_000_000;
let keys: KeySet;
let driver: RefusingDriver;
let store: LocalStore;
let repo: NotesRepo;
let timers: FakeTimers;
let ctx: PaneContext;
let notices: { text: string; error: boolean; action?: () => void }[];
let bumps: number;
let gone: number;
let opened: string[];

beforeAll(async () => {
  await initCrypto();
  keys = deriveKeySet(new Uint8Array(32).fill(5));
});

beforeEach(async () => {
  await host.freshDatabase();
  driver = refusingDriver(host.platform.driver);
  store = await LocalStore.open(driver);
  const clock = manualClock(T0);
  repo = new NotesRepo(store, host.platform.blobs, keys, { now: clock.now, random: seededRandom(13) });
  timers = new FakeTimers();
  notices = [];
  bumps = 0;
  gone = 0;
  opened = [];
  const registry = new FlushRegistry();
  ctx = {
    repo,
    registry,
    kept: new KeptBuffers(registry),
    timers,
    now: () => T0 + 99,
    bump: () => void (bumps += 1),
    toast: (text, options) => notices.push({ text, error: !!options?.error, action: options?.action?.run }),
  };
});

class FakeBody implements BodyView {
  replaced: string[] = [];
  constructor(public doc: string) {}
  getDoc() {
    return this.doc;
  }
  setDoc(text: string) {
    this.doc = text;
    this.replaced.push(text);
  }
}

async function open(note: NoteItem, intent: "auto" | "body" | "none" = "auto") {
  const pane = new NotePane(note.id, ctx, { onGone: () => void (gone += 1), onOpen: (id) => opened.push(id) });
  const focus = await pane.load(intent);
  const body = new FakeBody(pane.body);
  pane.attachBody(body);
  const type = (text: string) => {
    body.doc = text;
    pane.bodyChanged();
  };
  return { pane, body, focus, type, settled: () => pane.buffer!.settled() };
}

const stored = async (id: string) => (await repo.get(id)) as NoteItem | null;

describe("opening a note", () => {
  it.each([
    [{ title: "", body: "" }, "auto", "title"],
    [{ title: "t", body: "b" }, "auto", "body"],
    [{ title: "t", body: "" }, "auto", null],
    [{ title: "t", body: "b" }, "body", "main"],
    [{ title: "", body: "" }, "none", null],
  ] as const)("with %j and focus intent %s puts the focus on %s", async (fields, intent, target) => {
    expect((await open(await repo.createNote(fields), intent)).focus).toBe(target);
  });

  it("shows a trashed note read-only without a buffer, and a missing one as not found", async () => {
    const note = await repo.createNote({ body: "b" });
    await repo.moveToTrash(note.id);
    const { pane, focus } = await open(note, "body");
    expect([pane.status, pane.buffer, focus]).toEqual(["trashed", null, "preview"]);
    const missing = new NotePane("00000000-0000-4000-8000-000000000000", ctx);
    await missing.load("auto");
    expect(missing.status).toBe("notFound");
  });

  it("drops a load that finished after the pane was closed", async () => {
    const note = await repo.createNote({ body: "b" });
    const pane = new NotePane(note.id, ctx);
    const loading = pane.load("auto");
    await pane.close();
    expect(await loading).toBeNull();
    expect([pane.status, pane.buffer, ctx.registry.size]).toEqual(["loading", null, 0]);
  });

  it("takes the read started by the click instead of reading again, but never one left from an earlier task", async () => {
    const note = await repo.createNote({ title: "t", body: "first" });
    const reads = vi.spyOn(repo, "get");
    readAhead(repo, note.id);
    expect((await open(note)).pane.body).toBe("first");
    expect(reads).toHaveBeenCalledTimes(1);

    readAhead(repo, note.id);
    await new Promise((done) => setTimeout(done));
    await repo.updateNote(note.id, { body: "second" });
    expect((await open(note)).pane.body).toBe("second");
  });

  it("reads a note again after writing its kept buffer, whatever was read ahead", async () => {
    const note = await repo.createNote({ title: "t", body: "stored" });
    const first = await open(note);
    driver.refuse = true;
    first.type("unsaved words");
    await first.pane.close();
    driver.refuse = false;
    readAhead(repo, note.id);
    const { pane } = await open(note);
    expect([pane.body, pane.note!.body, ctx.kept.size]).toEqual(["unsaved words", "unsaved words", 0]);
    expect(pane.known).toBe((await stored(note.id))!.updatedAt);
  });
});

describe("saving while typing", () => {
  it("writes the body once, 120 ms after the last change, and at once when the editor loses the focus", async () => {
    const note = await repo.createNote({ body: "" });
    const { pane, type, settled } = await open(note);
    type("a");
    timers.advance(100);
    type("ab");
    timers.advance(119);
    await settled();
    expect((await stored(note.id))!.body).toBe("");
    timers.advance(1);
    await settled();
    expect((await stored(note.id))!.body).toBe("ab");
    expect(bumps).toBe(1);

    type("abc");
    pane.commitBody();
    await settled();
    expect((await stored(note.id))!.body).toBe("abc");
    expect(timers.count).toBe(0);
  });

  it("does not take its own writes for changes from elsewhere", async () => {
    const note = await repo.createNote({ title: "t", body: "x" });
    const { pane, type, settled } = await open(note);
    type("xy");
    timers.advance(120);
    await settled();
    expect(await pane.versionChanged()).toBe("none");
    expect((await store.listRevisions(note.id)).filter((r) => r.savedAt === T0 + 99)).toEqual([]);
  });

  it("shows a refused write as a notice and stores it with the registry's flush", async () => {
    const note = await repo.createNote({ body: "x" });
    const { type, settled } = await open(note);
    driver.refuse = true;
    type("typed");
    timers.advance(120);
    await settled();
    expect(notices).toEqual([{ text: "Could not save: database refuses writes", error: true, action: undefined }]);
    await expect(ctx.registry.flushAll()).rejects.toThrow("could not save 1 edit(s): database refuses writes");
    driver.refuse = false;
    await ctx.registry.flushAll();
    expect((await stored(note.id))!.body).toBe("typed");
  });
});

describe("changes from elsewhere", () => {
  it("takes a remote version over when nothing local is waiting", async () => {
    const note = await repo.createNote({ title: "t", body: "old" });
    const { pane, body } = await open(note);
    await repo.updateNote(note.id, { title: "remote t", body: "remote" });
    expect(await pane.versionChanged()).toBe("adopt");
    expect([pane.title, pane.body, body.replaced]).toEqual(["remote t", "remote", ["remote"]]);
    expect(pane.buffer!.seen).toEqual({ title: "remote t", body: "remote" });
    expect(await pane.versionChanged()).toBe("none");
  });

  it("keeps the local text while the user types and puts the remote version into the history", async () => {
    const note = await repo.createNote({ title: "t", body: "base" });
    const { pane, type, settled } = await open(note);
    type("base, mine");
    await repo.updateNote(note.id, { body: "base, theirs" });
    const remote = await repo.setPinned(note.id, true);
    expect(await pane.versionChanged()).toBe("kept-local");
    expect(pane.note!.pinnedAt).toBeDefined();
    await settled();
    expect((await stored(note.id))!.body).toBe("base, mine");
    const revisions = await store.listRevisions(note.id);
    expect(revisions.find((r) => r.savedAt === T0 + 99)?.note).toEqual(remote);
  });

  it("closes for a note deleted elsewhere while idle", async () => {
    const note = await repo.createNote({ body: "b" });
    const { pane } = await open(note);
    await repo.moveToTrash(note.id);
    expect(await pane.versionChanged()).toBe("gone");
    expect(gone).toBe(1);
  });

  it("creates a note deleted elsewhere again under a new id while the user types, and asks to open it", async () => {
    const note = await repo.createNote({ title: "Mine", body: "b" });
    const { pane, type, settled } = await open(note);
    await repo.moveToTrash(note.id);
    await repo.deleteForever(note.id);
    type("b, still typing");
    expect(await pane.versionChanged()).toBe("none");
    await settled();
    expect(opened).toHaveLength(1);
    expect(opened[0]).not.toBe(note.id);
    expect(notices.map((n) => n.text)).toEqual(["Note deleted on another device"]);
    expect(await stored(opened[0]!)).toMatchObject({ title: "Mine", body: "b, still typing" });
    expect(gone).toBe(0);
  });
});

describe("closing", () => {
  it("removes a new note left empty and keeps one that had text", async () => {
    const empty = await open(await repo.createNote());
    await empty.pane.close();
    expect(await stored(empty.pane.noteId)).toBeNull();
    expect(bumps).toBe(1);

    const typed = await open(await repo.createNote());
    typed.type("x");
    timers.advance(120);
    typed.type("");
    await typed.pane.close();
    expect(await stored(typed.pane.noteId)).not.toBeNull();
  });

  it("keeps a buffer whose changes failed, flushes it at quit, and lets its text win when the note opens again", async () => {
    const note = await repo.createNote({ title: "t", body: "stored" });
    const first = await open(note);
    driver.refuse = true;
    first.type("unsaved words");
    await first.pane.close();
    expect(ctx.kept.get(note.id)).toBeDefined();
    expect(ctx.registry.size).toBe(1);
    // Told in the words of the write's own notice, so the window shows it once.
    expect(notices.slice(-2)).toMatchObject([
      { text: "Could not save: database refuses writes", error: true },
      { text: "Could not save: database refuses writes", error: true },
    ]);

    const again = await open(note);
    expect(again.pane.body).toBe("unsaved words");
    expect(ctx.kept.size).toBe(0);
    await again.pane.close();
    expect(ctx.kept.get(note.id)).toBeDefined();

    driver.refuse = false;
    await ctx.registry.flushAll();
    expect(ctx.kept.size).toBe(0);
    expect((await stored(note.id))!.body).toBe("unsaved words");
  });
});

describe("toolbar, tags and tasks", () => {
  it("moves to the trash after writing the typing, with an Undo that restores; a refused write stops the move", async () => {
    const note = await repo.createNote({ body: "b" });
    const { pane, type } = await open(note);
    driver.refuse = true;
    type("b2");
    expect(await pane.moveToTrash()).toBe(false);
    expect(gone).toBe(0);
    driver.refuse = false;
    expect(await pane.moveToTrash()).toBe(true);
    expect(gone).toBe(1);
    expect(await stored(note.id)).toMatchObject({ body: "b2", trashId: note.id });
    const notice = notices.at(-1)!;
    expect(notice.text).toBe("Note moved to Trash");
    notice.action!();
    await expect.poll(async () => (await stored(note.id))!.trashedAt).toBeUndefined();
  });

  it("pins, files into a notebook and restores from the trash banner", async () => {
    const notebook = await repo.createNotebook("Work");
    const note = await repo.createNote({ body: "b" });
    const { pane, settled } = await open(note);
    await pane.togglePin();
    expect(pane.note!.pinnedAt).toBeDefined();
    pane.setNotebook(notebook.id);
    await settled();
    expect(await stored(note.id)).toMatchObject({ notebookId: notebook.id, pinnedAt: pane.note!.pinnedAt });
    expect(await pane.versionChanged()).toBe("none");
    await pane.togglePin();
    expect((await stored(note.id))!.pinnedAt).toBeUndefined();

    await repo.moveToTrash(note.id);
    const trashed = await open(note);
    expect(await trashed.pane.restoreFromTrash()).toBe(true);
    expect((await stored(note.id))!.trashedAt).toBeUndefined();
    expect(notices.at(-1)!.text).toBe("Note restored");
    expect(gone).toBe(1);
  });

  it("adds a typed tag once, normalised, and removes it regardless of case", async () => {
    const note = await repo.createNote({ body: "b" });
    const { pane } = await open(note);
    expect(await pane.addTag([], "  ##two   words ")).toBe(true);
    const tags = await repo.listTags();
    expect(tags.map((t) => t.name)).toEqual(["two words"]);
    expect(pane.note!.tagIds).toEqual([tags[0]!.id]);
    expect(await pane.addTag(["two words"], "TWO Words")).toBe(false);
    expect(await pane.addTag(["two words"], " # ")).toBe(false);
    expect(await pane.removeTag(["two words"], "Two Words")).toBe(true);
    expect((await stored(note.id))!.tagIds).toEqual([]);
    expect(await pane.versionChanged()).toBe("none");
  });

  it("stores the text typed just before a tag or a pin ahead of it, and shows the tag once all is written", async () => {
    const note = await repo.createNote({ title: "t", body: "b" });
    const { pane, type, settled } = await open(note);
    // One write is on its way when the next typing is committed by leaving the editor.
    type("b1");
    timers.advance(120);
    type("b1 b2");
    pane.commitBody();
    pane.setTitle("t2");
    expect(await pane.addTag([], "later")).toBe(true);
    expect(await stored(note.id)).toMatchObject({ title: "t2", body: "b1 b2", tagIds: pane.note!.tagIds });
    type("b1 b2 b3");
    await pane.togglePin();
    expect(await stored(note.id)).toMatchObject({ body: "b1 b2 b3", pinnedAt: pane.note!.pinnedAt });
    await settled();
    expect(pane.note!.tagIds).toHaveLength(1);
    expect(await pane.versionChanged()).toBe("none");
  });

  it("ticks a task from the preview in the editor, the buffer and the store", async () => {
    const note = await repo.createNote({ body: "- [ ] a\n```\n- [ ] b\n```" });
    const { pane, body, settled } = await open(note);
    expect(pane.toggleTask(2)).toBe(false);
    expect(pane.toggleTask(0)).toBe(true);
    await settled();
    expect(body.doc).toBe("- [x] a\n```\n- [ ] b\n```");
    expect((await stored(note.id))!.body).toBe(body.doc);
  });
});
