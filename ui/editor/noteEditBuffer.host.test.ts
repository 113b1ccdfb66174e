// The edit buffer against the real store, with a clock moved by hand.
import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import { type KeySet, deriveKeySet } from "../../core/keys/keySet";
import { initCrypto } from "../../core/keys/sodium";
import type { NoteItem } from "../../core/store/item";
import { LocalStore } from "../../core/store/localStore";
import { NotesRepo } from "../../core/store/notesRepo";
import { manualClock, seededRandom } from "../../core/store/testing";
import { useFileHost } from "../testing/fileHost";
import { FakeTimers } from "./fakeTimers";
import { NoteEditBuffer, type NoteEditBufferOptions } from "./noteEditBuffer";
import { type RefusingDriver, refusingDriver } from "./testStore";

const host = useFileHost();
let keys: KeySet;
let driver: RefusingDriver;
let repo: NotesRepo;
let timers: FakeTimers;
let writes: string[];
let errors: unknown[];

beforeAll(async () => {
  await initCrypto();
  keys = deriveKeySet(new Uint8Array(32).fill(3));
});

beforeEach(async () => {
  await host.freshDatabase();
  driver = refusingDriver(host.platform.driver);
  const store = await LocalStore.open(driver);
  repo = new NotesRepo(store, host.platform.blobs, keys, { now: manualClock(1_700_000_000_000).now, random: seededRandom(11) });
  timers = new FakeTimers();
  writes = [];
  errors = [];
});

function bufferFor(note: NoteItem, options: NoteEditBufferOptions = {}): NoteEditBuffer {
  const recording = {
    updateNote: (...args: Parameters<NotesRepo["updateNote"]>) => {
      writes.push(Object.keys(args[1]).join(","));
      return repo.updateNote(...args);
    },
    createNote: repo.createNote.bind(repo),
    deleteIfEmpty: repo.deleteIfEmpty.bind(repo),
    deleteNote: repo.deleteNote.bind(repo),
  };
  return new NoteEditBuffer(note, recording, { titleDelayMs: 150, timers, onError: (e) => errors.push(e), ...options });
}

const stored = async (id: string) => (await repo.get(id)) as NoteItem | null;

describe("saving as the user types", () => {
  it("writes a body at once and a title 150 ms after its last change, as separate updates in order", async () => {
    const note = await repo.createNote({ title: "" });
    const buffer = bufferFor(note);
    buffer.setTitle("P");
    timers.advance(100);
    buffer.setTitle("Plan");
    buffer.setBody("first");
    timers.advance(149);
    await buffer.settled();
    expect(writes).toEqual(["body"]);
    expect(await stored(note.id)).toMatchObject({ title: "", body: "first" });
    timers.advance(1);
    await buffer.settled();
    expect(writes).toEqual(["body", "title"]);
    expect(await stored(note.id)).toMatchObject({ title: "Plan", body: "first" });
    expect(buffer.dirty).toBe(false);
    expect(buffer.seen).toEqual({ title: "Plan", body: "first" });
  });

  it("ignores a body that did not change", async () => {
    const buffer = bufferFor(await repo.createNote({ body: "same" }));
    expect(buffer.setBody("same")).toBeUndefined();
    expect(writes).toEqual([]);
  });
});

describe("failed writes", () => {
  it("keeps what the store refused and writes it with the next flush", async () => {
    const note = await repo.createNote({ title: "t", body: "old" });
    const buffer = bufferFor(note);
    driver.refuse = true;
    buffer.setBody("new body");
    buffer.setTitle("new title");
    await buffer.flushTitle();
    expect(errors).toHaveLength(2);
    expect(buffer.unsaved).toEqual({ body: "new body", title: "new title" });
    expect(buffer.dirty).toBe(true);

    // The write's own failure, as its notice told it.
    await expect(buffer.flush()).rejects.toThrow("database refuses writes");
    expect(buffer.hasUnsaved).toBe(true);

    driver.refuse = false;
    await buffer.flush();
    expect(buffer.hasUnsaved).toBe(false);
    expect(await stored(note.id)).toMatchObject({ title: "new title", body: "new body" });
  });

  it("drops an owed field once a later write of it succeeded, keeping the others", async () => {
    const note = await repo.createNote({ title: "t", body: "b" });
    const buffer = bufferFor(note);
    driver.refuse = true;
    buffer.setBody("lost?");
    buffer.setTitle("owed");
    await buffer.flushTitle();
    driver.refuse = false;
    await buffer.setBody("newer");
    expect(buffer.unsaved).toEqual({ title: "owed" });
    await buffer.flush();
    expect(await stored(note.id)).toMatchObject({ title: "owed", body: "newer" });
  });

  it("creates the note again with the user's text when it was removed elsewhere", async () => {
    const notebook = await repo.createNotebook("Work");
    const tag = await repo.ensureTag("x");
    const note = await repo.createNote({ title: "Keep me", body: "text", notebookId: notebook.id, tagIds: [tag.id] });
    const recreated: NoteItem[] = [];
    const saved: NoteItem[] = [];
    const buffer = bufferFor(note, { onRecreated: (n) => recreated.push(n), onSaved: (n) => saved.push(n) });
    await repo.moveToTrash(note.id);
    await repo.deleteForever(note.id);

    await buffer.setBody("text, edited");
    expect(recreated).toHaveLength(1);
    const again = recreated[0]!;
    expect(again.id).not.toBe(note.id);
    expect(buffer.id).toBe(again.id);
    expect(saved).toEqual([again]);
    expect(await stored(again.id)).toMatchObject({ title: "Keep me", body: "text, edited", notebookId: notebook.id, tagIds: [tag.id] });
    expect(buffer.dirty).toBe(false);
  });
});

describe("leaving a note", () => {
  it("removes a new note that never had text and keeps one that was emptied again", async () => {
    const blank = bufferFor(await repo.createNote());
    expect(await blank.discardIfEmpty()).toBe(true);
    expect(await stored(blank.id)).toBeNull();

    const emptied = bufferFor(await repo.createNote());
    emptied.setTitle("x");
    emptied.setTitle("");
    expect(await emptied.discardIfEmpty()).toBe(false);
    expect(await stored(emptied.id)).not.toBeNull();
  });

  it.each([
    ["moved to a notebook", async (buffer: NoteEditBuffer) => void (await buffer.update({ notebookId: (await repo.createNotebook("nb")).id }))],
    ["pinned", async (buffer: NoteEditBuffer) => void (await repo.setPinned(buffer.id, true))],
    ["tagged", async (buffer: NoteEditBuffer) => void (await repo.setNoteTags(buffer.id, ["t"]))],
  ])("keeps a new empty note that was %s", async (_, change) => {
    const buffer = bufferFor(await repo.createNote());
    await change(buffer);
    expect(await buffer.discardIfEmpty()).toBe(false);
    expect(buffer.deleted).toBe(false);
    expect(await stored(buffer.id)).not.toBeNull();
  });

  it("moves the note to the trash on delete and ignores edits after it; a refused delete undoes the mark", async () => {
    const buffer = bufferFor(await repo.createNote({ body: "b" }));
    driver.refuse = true;
    await expect(buffer.delete()).rejects.toThrow("database refuses writes");
    expect(buffer.deleted).toBe(false);
    driver.refuse = false;
    await buffer.delete();
    expect(buffer.setBody("after")).toBeUndefined();
    expect(await stored(buffer.id)).toMatchObject({ body: "b", trashId: buffer.id });
  });
});
