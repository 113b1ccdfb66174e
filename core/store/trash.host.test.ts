// Trash groups, clean-up and revisions against the real store.
import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import { useFileHost } from "../../ui/testing/fileHost";
import { AppError, NotFoundError } from "../errors";
import { deriveKeySet } from "../keys/keySet";
import { initCrypto } from "../keys/sodium";
import type { NotebookItem, NoteItem } from "./item";
import { LocalStore } from "./localStore";
import { NotesRepo } from "./notesRepo";
import { manualClock, seededRandom } from "./testing";
import { TRASH_RETENTION_MS } from "./trash";

const host = useFileHost();
const T0 = 1_700_000_000_000;
const MINUTE = 60_000;
let store: LocalStore;
let repo: NotesRepo;
let clock: ReturnType<typeof manualClock>;

beforeAll(() => initCrypto());

beforeEach(async () => {
  await host.freshDatabase();
  store = await LocalStore.open(host.platform.driver);
  clock = manualClock(T0);
  repo = new NotesRepo(store, host.platform.blobs, deriveKeySet(new Uint8Array(32)), { now: clock.now, random: seededRandom(3) });
});

const note = async (id: string) => (await repo.get(id)) as NoteItem;
const notebook = async (id: string) => (await repo.get(id)) as NotebookItem;

/** A notebook holding a sub-notebook and three notes, one of them in the sub-notebook. */
async function smallTree() {
  const top = await repo.createNotebook("Projects");
  const sub = await repo.createNotebook("Archive", top.id);
  const notes = [
    await repo.createNote({ notebookId: top.id, title: "one" }),
    await repo.createNote({ notebookId: top.id, title: "two" }),
    await repo.createNote({ notebookId: sub.id, title: "three" }),
  ];
  return { top, sub, notes };
}

describe("trash groups", () => {
  it("trashes a notebook with its contents as one group and restores it whole", async () => {
    const { top, sub, notes } = await smallTree();
    const outside = await repo.createNote({ title: "elsewhere" });
    clock.advance(MINUTE);
    expect(await repo.moveToTrash(top.id)).toEqual({ id: top.id, count: 5 });
    expect(await repo.listTrash()).toEqual([
      {
        type: "notebook",
        id: top.id,
        title: "Projects",
        preview: "",
        trashedAt: T0 + MINUTE,
        expiresAt: T0 + MINUTE + TRASH_RETENTION_MS,
        itemCount: 5,
        restoreParentId: null,
      },
    ]);
    expect((await repo.counts()).trash).toBe(1);
    expect(await repo.listNotes()).toEqual([expect.objectContaining({ id: outside.id })]);

    clock.advance(MINUTE);
    const restored = await repo.restore(top.id);
    expect(new Set(restored)).toEqual(new Set([top.id, sub.id, ...notes.map((n) => n.id)]));
    expect((await notebook(sub.id)).parentId).toBe(top.id);
    expect((await note(notes[2]!.id)).notebookId).toBe(sub.id);
    expect(await repo.listTrash()).toEqual([]);
    expect(await note(notes[0]!.id)).not.toHaveProperty("trashId");
  });

  it("keeps a note trashed before its notebook as a group of its own", async () => {
    const nb = await repo.createNotebook("nb");
    const early = await repo.createNote({ notebookId: nb.id, title: "early", body: "b".repeat(300) });
    const late = await repo.createNote({ notebookId: nb.id, title: "late" });
    await repo.moveToTrash(early.id);
    clock.advance(MINUTE);
    expect((await repo.moveToTrash(nb.id)).count).toBe(2);

    const entries = await repo.listTrash();
    expect(entries.map((e) => [e.id, e.itemCount, e.restoreParentId])).toEqual([
      [nb.id, 2, null],
      [early.id, 1, null],
    ]);
    expect(entries[1]!.preview).toBe("b".repeat(200));

    expect(new Set(await repo.restore(nb.id))).toEqual(new Set([nb.id, late.id]));
    expect((await note(early.id)).trashedAt).toBe(T0);
    expect((await repo.listTrash())[0]!.restoreParentId).toBe(nb.id);
    expect(await repo.restore(early.id)).toEqual([early.id]);
    expect((await note(early.id)).notebookId).toBe(nb.id);
  });

  it("returns a note whose notebook was deleted for good to the top level", async () => {
    const nb = await repo.createNotebook("gone");
    const orphan = await repo.createNote({ notebookId: nb.id, title: "orphan" });
    await repo.moveToTrash(orphan.id);
    await repo.moveToTrash(nb.id);
    expect(await repo.deleteForever(nb.id)).toBe(1);
    expect((await repo.listTrash()).map((e) => [e.id, e.restoreParentId])).toEqual([[orphan.id, null]]);
    await repo.restore(orphan.id);
    expect((await note(orphan.id)).notebookId).toBeNull();
  });

  it("changes nothing when trashing what is in the trash or restoring what is not", async () => {
    const n = await repo.createNote({ title: "n" });
    await repo.moveToTrash(n.id);
    const before = await store.get(n.id);
    clock.advance(MINUTE);
    expect(await repo.moveToTrash(n.id)).toEqual({ id: n.id, count: 0 });
    expect(await store.get(n.id)).toEqual(before);
    const live = await repo.createNote();
    expect(await repo.restore(live.id)).toEqual([]);
  });

  it.each<[string, (id: string) => Promise<unknown>]>([
    ["moveToTrash", (id) => repo.moveToTrash(id)],
    ["restore", (id) => repo.restore(id)],
    ["deleteForever", (id) => repo.deleteForever(id)],
  ])("%s refuses an id that is not a live note or notebook", async (_, operation) => {
    const tag = await repo.ensureTag("t");
    await expect(operation(tag.id)).rejects.toThrow(new NotFoundError(`note or notebook not found: ${tag.id}`));
  });

  it("refuses to delete for good what is not in the trash", async () => {
    const n = await repo.createNote({ title: "n" });
    const failure = await repo.deleteForever(n.id).catch((e: unknown) => e);
    expect(failure).toEqual(new AppError(`item is not in the trash: ${n.id}`));
    expect(await repo.get(n.id)).not.toBeNull();
  });

  it("empties every trashed item, members of groups included, into tombstones", async () => {
    const { top } = await smallTree();
    const alone = await repo.createNote({ title: "alone" });
    await repo.moveToTrash(top.id);
    await repo.moveToTrash(alone.id);
    expect(await repo.emptyTrash()).toBe(6);
    expect(await repo.listTrash()).toEqual([]);
    expect((await store.list()).filter((e) => e.entry.current.deleted)).toHaveLength(6);
    expect(await store.listPendingIds()).toHaveLength(6);
  });
});

describe("automatic clean-up", () => {
  it("deletes a group exactly 30 days after its freshest time and not a millisecond before", async () => {
    const { top } = await smallTree();
    clock.advance(MINUTE);
    await repo.moveToTrash(top.id);
    expect((await repo.listTrash())[0]!.expiresAt).toBe(T0 + MINUTE + TRASH_RETENTION_MS);
    // A change while in the trash postpones the group's end.
    clock.advance(MINUTE);
    await repo.renameNotebook(top.id, "renamed");
    const freshest = T0 + 2 * MINUTE;
    expect((await repo.listTrash())[0]!.expiresAt).toBe(freshest + TRASH_RETENTION_MS);

    expect(await repo.purgeExpired(freshest + TRASH_RETENTION_MS - 1)).toBe(0);
    expect(await repo.purgeExpired(freshest + TRASH_RETENTION_MS)).toBe(5);
    expect(await repo.listTrash()).toEqual([]);
  });

  it("takes a retention of its caller", async () => {
    const n = await repo.createNote({ title: "n" });
    clock.advance(MINUTE);
    await repo.moveToTrash(n.id);
    expect(await repo.purgeExpired(T0 + MINUTE + 9, 10)).toBe(0);
    expect(await repo.purgeExpired(T0 + MINUTE + 10, 10)).toBe(1);
  });
});

describe("revisions", () => {
  it("keeps the last text of a note deleted for good", async () => {
    const n = await repo.createNote({ title: "last", body: "words" });
    await repo.moveToTrash(n.id);
    await repo.deleteForever(n.id);
    const revisions = await store.listRevisions(n.id);
    expect(revisions.at(-1)!.note).toMatchObject({ title: "last", body: "words", deleted: false });
    expect(await repo.get(n.id)).toBeNull();
  });

  it("keeps at most one revision per ten minutes of typing, and a whole-body replacement at once", async () => {
    const n = await repo.createNote({ title: "draft", body: "start" });
    let body = "start";
    for (let t = 0; t <= 25 * MINUTE; t += 30_000) {
      clock.set(T0 + MINUTE + t);
      body += "x";
      await repo.updateNote(n.id, { body });
    }
    const typed = (await store.listRevisions(n.id)).map((r) => r.savedAt - T0 - MINUTE);
    expect(typed).toEqual([0, 630_000, 1_260_000]);

    clock.advance(1000);
    await repo.updateNote(n.id, { body: "something else entirely" });
    const revisions = await store.listRevisions(n.id);
    expect(revisions).toHaveLength(4);
    expect(revisions.at(-1)!.note.body).toBe(body);
  });

  it("keeps a version another device wrote before overwriting it", async () => {
    const n = await repo.createNote({ title: "t", body: "mine" });
    await repo.updateNote(n.id, { body: "mine!" });
    clock.advance(1000);
    // The editor saw "mine!", but the stored text changed meanwhile.
    await store.transact(async (tx) => {
      const entry = (await tx.get(n.id))!;
      await tx.put(n.id, { ...entry, current: { ...entry.current, body: "theirs" } as NoteItem });
    });
    await repo.updateNote(n.id, { body: "mine!!" }, { title: "t", body: "mine!" });
    expect((await store.listRevisions(n.id)).map((r) => r.note.body)).toEqual(["mine", "theirs"]);
  });

  it("takes no revision of a note that was blank when the edit began", async () => {
    const n = await repo.createNote({ title: " " });
    await repo.updateNote(n.id, { body: "first words" });
    expect(await store.listRevisions(n.id)).toEqual([]);
  });

  it("restores a chosen version as a new edit, keeping the current one", async () => {
    const n = await repo.createNote({ title: "t", body: "old" });
    clock.advance(MINUTE);
    const current = await repo.updateNote(n.id, { body: "new" });
    clock.advance(MINUTE);
    const restored = await repo.restoreNoteVersion(n.id, "t", "old");
    expect(restored).toMatchObject({ body: "old", updatedAt: T0 + 2 * MINUTE });
    expect((await store.listRevisions(n.id)).at(-1)!.note).toEqual(current);
    expect(await repo.restoreNoteVersion(n.id, "t", "old")).toEqual(restored);
    expect(await store.listRevisions(n.id)).toHaveLength(2);
    await expect(repo.restoreNoteVersion((await repo.createNotebook("nb")).id, "", "")).rejects.toThrow("note not found: ");
  });
});
