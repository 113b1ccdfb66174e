// The repository against the real command layer, database and blob store.
import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import { useFileHost } from "../../ui/testing/fileHost";
import { AppError, AttachmentTooLargeError, NotFoundError } from "../errors";
import { type KeySet, deriveKeySet } from "../keys/keySet";
import { initCrypto } from "../keys/sodium";
import type { NoteItem } from "./item";
import { LocalStore } from "./localStore";
import { MAX_ATTACHMENT_BYTES, NotesRepo } from "./notesRepo";
import { manualClock, recordingDriver, seededRandom } from "./testing";

const host = useFileHost();
const T0 = 1_700_000_000_000;
let keys: KeySet;
let store: LocalStore;
let repo: NotesRepo;
let clock: ReturnType<typeof manualClock>;

beforeAll(async () => {
  await initCrypto();
  keys = deriveKeySet(new Uint8Array(32).fill(1));
});

beforeEach(async () => {
  await host.freshDatabase();
  store = await LocalStore.open(host.platform.driver);
  clock = manualClock(T0);
  repo = new NotesRepo(store, host.platform.blobs, keys, { now: clock.now, random: seededRandom(7), collator: new Intl.Collator("en") });
});

describe("notes", () => {
  it("creates a note as a pending change and reads it back", async () => {
    const note = await repo.createNote({ title: "Plan", body: "text", tagIds: ["b", "a", "b"] });
    expect(note).toMatchObject({ type: "note", title: "Plan", tagIds: ["a", "b"], createdAt: T0 });
    expect(await repo.get(note.id)).toEqual(note);
    expect(await store.listPendingIds()).toEqual([note.id]);
  });

  it("tells when a note last changed without reading it: its stored time (moved to the trash too), and null once deleted for good or for no note", async () => {
    const note = await repo.createNote({ title: "Plan" });
    clock.advance(5_000);
    const edited = await repo.updateNote(note.id, { body: "more" });
    expect(edited.updatedAt).toBe(T0 + 5_000);
    expect(await repo.updatedAt(note.id)).toBe(edited.updatedAt);
    clock.advance(5_000);
    await repo.deleteNote(note.id);
    expect(await repo.updatedAt(note.id)).toBe(T0 + 10_000);
    await repo.deleteForever(note.id);
    expect(await repo.updatedAt(note.id)).toBeNull();
    expect(await repo.updatedAt("00000000-0000-4000-8000-000000000000")).toBeNull();
  });

  it("writes nothing for a patch that changes nothing, and keeps the pending change of an edited note", async () => {
    const note = await repo.createNote({ title: "Same", tagIds: ["a", "b"] });
    await store.transact((tx) => tx.put(note.id, { current: note, base: null, pending: { changeId: "c1", sent: [note] } }));
    clock.advance(1000);
    expect(await repo.updateNote(note.id, { title: "Same", tagIds: ["b", "a", "a"] })).toEqual(note);
    expect(await store.listRevisions(note.id)).toEqual([]);
    const edited = await repo.updateNote(note.id, { body: "more" });
    expect(edited.updatedAt).toBe(T0 + 1000);
    expect((await store.get(note.id))!.pending).toEqual({ changeId: "c1", sent: [note] });
  });

  it("edits a note in four calls to the host, its revision and the note going with the COMMIT", async () => {
    const recorder = recordingDriver(host.platform.driver);
    const recorded = new NotesRepo(await LocalStore.open(recorder), host.platform.blobs, keys, { now: clock.now, random: seededRandom(7) });
    const note = await recorded.createNote({ title: "t", body: "first" });
    clock.advance(10 * 60_000);
    recorder.statements.length = 0;
    recorder.calls = 0;
    const edited = await recorded.updateNote(note.id, { body: "second" });
    expect(recorder.calls).toBe(4);
    expect(recorder.statements.at(-1)).toBe("COMMIT");
    expect(await repo.get(note.id)).toEqual(edited);
    expect((await store.listRevisions(note.id)).map((r) => r.note.body)).toEqual(["first"]);
  });

  it.each([
    ["a tag", async () => (await repo.ensureTag("x")).id],
    ["a missing id", async () => "00000000-0000-4000-8000-000000000000"],
  ])("refuses to update %s as a note", async (_, makeId) => {
    const id = await makeId();
    await expect(repo.updateNote(id, { title: "t" })).rejects.toThrow(new NotFoundError(`note not found: ${id}`));
  });

  it("pins and unpins a note, answering unchanged when the state already matches", async () => {
    const note = await repo.createNote({ title: "n" });
    clock.advance(5);
    const pinned = await repo.setPinned(note.id, true);
    expect(pinned.pinnedAt).toBe(T0 + 5);
    clock.advance(5);
    expect(await repo.setPinned(note.id, true)).toEqual(pinned);
    expect((await repo.setPinned(note.id, false)).pinnedAt).toBeUndefined();
    const notebook = await repo.createNotebook("nb");
    await expect(repo.setPinned(notebook.id, true)).rejects.toThrow(`note not found: ${notebook.id}`);
  });

  it("deletes a note or notebook to the trash and any other item at once", async () => {
    const note = await repo.createNote({ title: "n" });
    const tag = await repo.ensureTag("t");
    await repo.deleteNote(note.id);
    await repo.deleteNote(tag.id);
    await repo.deleteNote("00000000-0000-4000-8000-000000000000");
    expect((await repo.get(note.id)) as NoteItem).toMatchObject({ trashedAt: T0, trashId: note.id });
    expect(await repo.get(tag.id)).toBeNull();
    expect((await store.get(tag.id))!.current.deleted).toBe(true);
  });
});

describe("deleteIfEmpty", () => {
  const place = { notebookId: null, tagIds: [] as string[] };

  it("removes a blank note that is still where it was opened", async () => {
    const note = await repo.createNote({ title: " ", body: "\n\t" });
    expect(await repo.deleteIfEmpty(note.id, place)).toBe(true);
    expect(await repo.get(note.id)).toBeNull();
  });

  it.each<[string, (note: NoteItem) => Promise<unknown>]>([
    ["has text", (n) => repo.updateNote(n.id, { body: "x" })],
    ["was pinned", (n) => repo.setPinned(n.id, true)],
    ["was tagged", (n) => repo.setNoteTags(n.id, ["t"])],
    ["was moved to a notebook", async (n) => repo.updateNote(n.id, { notebookId: (await repo.createNotebook("nb")).id })],
    ["is in the trash", (n) => repo.moveToTrash(n.id)],
    [
      "had text in its synced version",
      (n) => store.transact((tx) => tx.put(n.id, { current: n, base: { rev: 3, item: { ...n, body: "synced" } }, pending: null })),
    ],
  ])("keeps a blank note that %s", async (_, change) => {
    const note = await repo.createNote();
    await change(note);
    expect(await repo.deleteIfEmpty(note.id, place)).toBe(false);
    expect(await repo.get(note.id)).not.toBeNull();
  });
});

describe("notebooks", () => {
  it("refuses a parent that is not a live notebook", async () => {
    const note = await repo.createNote();
    await expect(repo.createNotebook("x", note.id)).rejects.toThrow(new NotFoundError(`notebook not found: ${note.id}`));
  });

  it("refuses to move a notebook into its own grandchild, and moves it to the top level", async () => {
    const a = await repo.createNotebook("A");
    const b = await repo.createNotebook("B", a.id);
    const c = await repo.createNotebook("C", b.id);
    await expect(repo.moveNotebook(a.id, c.id)).rejects.toThrow(new AppError("cannot move a notebook into itself"));
    await expect(repo.moveNotebook(a.id, a.id)).rejects.toThrow("cannot move a notebook into itself");
    expect((await repo.moveNotebook(c.id, null)).parentId).toBeNull();
    expect((await repo.moveNotebook(a.id, c.id)).parentId).toBe(c.id);
  });

  it("builds the tree in title order, a notebook whose parent is trashed or gone at the top, and survives a cycle", async () => {
    const work = await repo.createNotebook("work");
    await repo.createNotebook("Home");
    await repo.createNotebook("b-sub", work.id);
    await repo.createNotebook("a-sub", work.id);
    const trashed = await repo.createNotebook("old");
    await repo.moveToTrash(trashed.id);
    await repo.moveNotebook((await repo.createNotebook("orphan")).id, trashed.id);
    // Two notebooks naming each other, as merged moves from two devices can leave them.
    const x = await repo.createNotebook("x");
    const y = await repo.createNotebook("y", x.id);
    await store.transact(async (tx) => {
      const entry = (await tx.get(x.id))!;
      await tx.put(x.id, { ...entry, current: { ...entry.current, parentId: y.id } as never });
    });

    const shape = (nodes: Awaited<ReturnType<NotesRepo["notebookTree"]>>): unknown =>
      nodes.map((n) => [n.notebook.title, n.depth, shape(n.children)]);
    expect(shape(await repo.notebookTree())).toEqual([
      ["Home", 0, []],
      ["orphan", 0, []],
      ["work", 0, [["a-sub", 1, []], ["b-sub", 1, []]]],
      ["x", 0, []],
      ["y", 0, []],
    ]);
  });
});

describe("tags", () => {
  it("keeps one tag per name regardless of case, the first spelling winning, and skips blank names", async () => {
    const note = await repo.createNote();
    const tagged = await repo.setNoteTags(note.id, ["Work", " work ", "WORK", "  ", "home"]);
    const tags = await repo.listTags();
    expect(tags.map((t) => t.name)).toEqual(["home", "Work"]);
    expect(tagged.tagIds).toEqual(tags.map((t) => t.id).sort());
    expect((await repo.ensureTag("wOrK")).name).toBe("Work");
    await expect(repo.ensureTag(" \t")).rejects.toThrow(new AppError("empty tag name"));
  });

  it("makes no tags when the note does not exist", async () => {
    await expect(repo.setNoteTags("00000000-0000-4000-8000-000000000000", ["new"])).rejects.toThrow(NotFoundError);
    expect(await repo.listTags()).toEqual([]);
  });

  it("takes a deleted tag off every note, trashed ones included", async () => {
    const a = await repo.setNoteTags((await repo.createNote()).id, ["t", "u"]);
    const b = await repo.setNoteTags((await repo.createNote()).id, ["t"]);
    await repo.moveToTrash(b.id);
    const [t] = (await repo.listTags()).filter((tag) => tag.name === "t");
    await repo.deleteTag(t!.id);
    expect(((await repo.get(a.id)) as NoteItem).tagIds).toHaveLength(1);
    expect(((await repo.get(b.id)) as NoteItem).tagIds).toEqual([]);
    expect((await repo.listTags()).map((tag) => tag.name)).toEqual(["u"]);
  });

  it("renames a tag to the trimmed name", async () => {
    const tag = await repo.ensureTag("a");
    expect((await repo.renameTag(tag.id, "  b ")).name).toBe("b");
  });
});

describe("attachments", () => {
  it("stores the same file attached twice as one blob under two resources, and reads it back", async () => {
    const bytes = new TextEncoder().encode("a photo");
    const first = await repo.addAttachment(bytes, "image/png", "a.png");
    const second = await repo.addAttachment(bytes, "image/png", "b.png");
    expect(first.blobId).toBe(second.blobId);
    expect(first).toMatchObject({ size: bytes.length, mime: "image/png", filename: "a.png" });
    expect(await host.platform.blobs.list()).toEqual([first.blobId]);
    expect((await repo.getAttachmentData(second.id))!.data).toEqual(bytes);
  });

  it("accepts exactly the size limit and refuses one byte more", async () => {
    const largest = await repo.addAttachment(new Uint8Array(MAX_ATTACHMENT_BYTES), "application/octet-stream", "big");
    expect(largest.size).toBe(MAX_ATTACHMENT_BYTES);
    const failure = await repo.addAttachment(new Uint8Array(MAX_ATTACHMENT_BYTES + 1), "x", "y").catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(AttachmentTooLargeError);
    expect(failure).toMatchObject({ maxBytes: MAX_ATTACHMENT_BYTES, message: "attachment is larger than 10485760 bytes" });
  }, 30_000);

  it("answers null for what is not a live resource and no bytes for a blob that is gone", async () => {
    const resource = await repo.addAttachment(Uint8Array.of(1, 2), "x", "");
    expect(await repo.getAttachmentData((await repo.createNote()).id)).toBeNull();
    await host.platform.blobs.delete(resource.blobId);
    expect(await repo.getAttachmentData(resource.id)).toEqual({ resource, data: null });
  });

  it("stores no resource when the blob cannot be written", async () => {
    const failing = new NotesRepo(store, { ...host.platform.blobs, put: () => Promise.reject("blob: disk full") }, keys);
    await expect(failing.addAttachment(Uint8Array.of(1), "x", "")).rejects.toBe("blob: disk full");
    expect(await store.listCurrent("resource")).toEqual([]);
  });

  it("keeps a blob that is being written from the clean-up, and removes it once nothing names it", async () => {
    let release!: () => void;
    const held = new Promise<void>((done) => (release = done));
    const slow = new NotesRepo(store, { ...host.platform.blobs, put: async (id, b) => {
      await host.platform.blobs.put(id, b);
      await held;
    } }, keys);
    const adding = slow.addAttachment(Uint8Array.of(9), "x", "");
    await expect.poll(() => host.platform.blobs.list()).toHaveLength(1);
    expect(await slow.collectGarbageBlobs()).toBe(0);
    release();
    const resource = await adding;
    expect(await slow.collectGarbageBlobs()).toBe(0);
    await repo.deleteNote(resource.id);
    expect(await slow.collectGarbageBlobs()).toBe(1);
    expect(await host.platform.blobs.list()).toEqual([]);
  });
});
