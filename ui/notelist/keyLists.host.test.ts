// The pane's kept key lists against the real store.
import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import { type KeySet, deriveKeySet } from "../../core/keys/keySet";
import { initCrypto } from "../../core/keys/sodium";
import { LocalStore } from "../../core/store/localStore";
import { NotesRepo } from "../../core/store/notesRepo";
import { manualClock, recordingDriver, seededRandom } from "../../core/store/testing";
import type { NoteSummary } from "../../core/store/types";
import { useFileHost } from "../testing/fileHost";
import { KeyLists } from "./keyLists";

const host = useFileHost();
let keys: KeySet;
let repo: NotesRepo;
let recorder: ReturnType<typeof recordingDriver>;
let clock: ReturnType<typeof manualClock>;

beforeAll(async () => {
  await initCrypto();
  keys = deriveKeySet(new Uint8Array(32).fill(5));
});

beforeEach(async () => {
  await host.freshDatabase();
  recorder = recordingDriver(host.platform.driver);
  clock = manualClock(1_700_000_000_000);
  repo = new NotesRepo(await LocalStore.open(recorder), host.platform.blobs, keys, { now: clock.now, random: seededRandom(3) });
});

describe("kept key lists", () => {
  it("answer what a fresh read gives after edits, reading only the changes, and hand on the changed rows", async () => {
    const made = [];
    for (let i = 0; i < 5; i++) {
      clock.advance(1000);
      made.push(await repo.createNote({ title: `note ${i}` }));
    }
    const summaries: NoteSummary[] = [];
    const lists = new KeyLists(repo, (rows) => summaries.push(...rows));
    const first = await lists.read({});
    expect(first.map((k) => k.id)).toEqual(made.map((n) => n.id).reverse());
    expect(await lists.read({})).toBe(first);

    clock.advance(1000);
    await repo.updateNote(made[1]!.id, { title: "edited" });
    await repo.moveToTrash(made[3]!.id);
    recorder.statements.length = 0;
    const after = await lists.read({});
    const asked = [...recorder.statements];
    expect(after).toEqual((await repo.listNoteKeysAt({})).keys);
    expect(after.map((k) => k.title)).toEqual(["edited", "note 4", "note 2", "note 0"]);
    expect(asked).toHaveLength(1);
    expect(asked[0]).toMatch(/note_list_log l LEFT JOIN note_list i/);
    expect(summaries.map((s) => s.title)).toEqual(["edited"]);
  });

  it("keep each view's list apart and read afresh when the change log went back", async () => {
    const notebook = await repo.createNotebook("A");
    const inside = await repo.createNote({ title: "inside", notebookId: notebook.id });
    const lists = new KeyLists(repo);
    expect((await lists.read({ notebookId: notebook.id })).map((k) => k.id)).toEqual([inside.id]);
    const outside = await repo.createNote({ title: "outside" });
    expect((await lists.read({})).map((k) => k.id)).toEqual([outside.id, inside.id]);
    expect((await lists.read({ notebookId: notebook.id })).map((k) => k.id)).toEqual([inside.id]);

    // Change numbers lower than the list saw tell nothing about what changed since.
    await repo.moveToTrash(inside.id);
    await host.platform.driver.execute("DELETE FROM note_list_log");
    expect(await lists.read({ notebookId: notebook.id })).toEqual([]);
  });
});
