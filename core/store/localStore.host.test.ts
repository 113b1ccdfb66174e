// The store against the real command layer and a real encrypted database.
import { createHash } from "node:crypto";
import { readFileSync, readdirSync, statSync } from "node:fs";
import { join } from "node:path";
import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import { useFileHost } from "../../ui/testing/fileHost";
import { AppError, CorruptDataError } from "../errors";
import {
  type NoteItem,
  applyPatch,
  makeNote,
  makeNotebook,
  makeResource,
  makeTag,
  makeTombstone,
} from "./item";
import { LocalStore } from "./localStore";
import * as q from "./queries";
import { initRandom } from "./random";
import { MIGRATIONS, migrate, schemaVersion } from "./schema";
import { queryTerms, restoreSnippet, stripMarkdown } from "./search";
import { applyKeyChanges } from "./keyChanges";
import { fresh, mulberry32, recordingDriver, rows, tableNames } from "./testing";
import type { KeysAt, NoteSummary, SqlDriver } from "./types";

const host = useFileHost();
const driver: SqlDriver = {
  execute: (sql, params) => host.platform.driver.execute(sql, params),
  executeBatch: (statements) => host.platform.driver.executeBatch(statements),
};

const T0 = 1_700_000_000_000;
const ids = (n: number) => `00000000-0000-4000-8000-${String(n).padStart(12, "0")}`;
const BLOB = (c: string) => c.repeat(64);

beforeAll(() => initRandom());
beforeEach(() => host.freshDatabase());

const ALL_TABLES = [
  "items",
  "items_list",
  "items_pending",
  "items_trashed",
  "items_type",
  "kv",
  "note_list",
  "note_list_log",
  "note_list_log_seq",
  "note_list_order",
  "note_list_parent",
  "note_tags",
  "note_tags_tag",
  "notes_fts",
  "revisions",
  "revisions_note",
];

function fingerprint(dir: string): Record<string, string> {
  const files = readdirSync(dir).filter((name) => name.startsWith("inkwarden.db"));
  return Object.fromEntries(files.map((name) => [name, createHash("sha256").update(readFileSync(join(dir, name))).digest("hex")]));
}

describe("opening and migration", () => {
  it("brings an empty database to version 6 with every table and index, and a second open runs no step", async () => {
    await LocalStore.open(driver);
    expect(await schemaVersion(driver)).toBe(6);
    expect(await tableNames(driver)).toEqual(ALL_TABLES);
    const recorder = recordingDriver(driver);
    await LocalStore.open(recorder);
    expect(recorder.statements.filter((sql) => !sql.startsWith("PRAGMA cache_size"))).toEqual(["PRAGMA user_version"]);
  });

  it("upgrades a version-1 database, filling trash and pin columns from the stored JSON", async () => {
    await migrate(driver, MIGRATIONS.slice(0, 1));
    const v1 = [
      { id: ids(1), type: "note", deleted: 0, current: { ...makeNote({ title: "kept" }, { id: ids(1), now: T0 }), pinnedAt: T0 + 1 } },
      { id: ids(2), type: "note", deleted: 0, current: { ...makeNote({}, { id: ids(2), now: T0 }), trashedAt: T0 + 2, trashId: ids(2) } },
      { id: ids(3), type: "notebook", deleted: 0, current: { ...makeNotebook({}, { id: ids(3), now: T0 }), trashedAt: T0 + 3, pinnedAt: T0 } },
      { id: ids(4), type: "note", deleted: 1, current: { ...makeTombstone(makeNote({}, { id: ids(4), now: T0 })), trashedAt: T0 } },
      { id: ids(5), type: "note", deleted: 0, current: { ...makeNote({}, { id: ids(5), now: T0 }), trashedAt: "soon" } },
    ];
    for (const r of v1) {
      await driver.execute("INSERT INTO items (id, type, deleted, updated_at, current) VALUES (?1, ?2, ?3, ?4, ?5)", [
        r.id,
        r.type,
        r.deleted,
        T0,
        JSON.stringify(r.current),
      ]);
    }

    const store = await LocalStore.open(driver);
    expect(await schemaVersion(driver)).toBe(6);
    expect(await tableNames(driver)).toEqual(ALL_TABLES);
    expect(await rows(driver, "SELECT id, trashed_at, pinned_at FROM items ORDER BY id")).toEqual([
      { id: ids(1), trashed_at: null, pinned_at: T0 + 1 },
      { id: ids(2), trashed_at: T0 + 2, pinned_at: null },
      { id: ids(3), trashed_at: T0 + 3, pinned_at: null },
      { id: ids(4), trashed_at: null, pinned_at: null },
      { id: ids(5), trashed_at: null, pinned_at: null },
    ]);
    expect((await store.listTrashed()).map((i) => i.id)).toEqual([ids(3), ids(2)]);
  });

  it("refuses a newer schema and leaves the database file as it was", async () => {
    await driver.execute("PRAGMA user_version = 7");
    await driver.execute("PRAGMA wal_checkpoint(TRUNCATE)");
    const before = fingerprint(host.dataDir);
    const error = await LocalStore.open(driver).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(AppError);
    expect((error as Error).message).toBe("database schema v7 is newer than this app (v6)");
    expect(await schemaVersion(driver)).toBe(7);
    expect(await tableNames(driver)).toEqual([]);
    expect(fingerprint(host.dataDir)).toEqual(before);
  });

  it("upgrades a version-3 database to lists that answer exactly as the item rows did", async () => {
    await migrate(driver, MIGRATIONS.slice(0, 3));
    const entries = [
      makeNote({ title: "plain", body: "x".repeat(300), notebookId: ids(9), tagIds: ["t1"] }, { id: ids(1), now: T0 }),
      { ...makeNote({ title: "pinned", body: "ёлка" }, { id: ids(2), now: T0 + 1 }), pinnedAt: T0 + 5 },
      { ...makeNote({ title: "", body: "in the trash", tagIds: ["t1", "t2"] }, { id: ids(3), now: T0 + 2 }), trashedAt: T0 + 6, trashId: ids(3) },
      makeTombstone(makeNote({ title: "gone" }, { id: ids(4), now: T0 + 3 })),
      makeNotebook({ title: "not a note" }, { id: ids(9), now: T0 }),
    ];
    for (const current of entries) {
      const { sql, params } = q.putStatement(current.id, fresh(current));
      await driver.execute(sql, params);
    }
    // What a list read from the item rows before the summary table existed.
    const before = await driver.execute(
      `SELECT id, parent_id, json_extract(current, '$.title') AS title,
         substr(json_extract(current, '$.body'), 1, 200) AS preview, json_extract(current, '$.tagIds') AS tag_ids,
         json_extract(current, '$.createdAt') AS created_at, updated_at, pinned_at, trashed_at
       FROM items WHERE type = 'note' AND deleted = 0 ORDER BY pinned_at IS NULL, updated_at DESC, rid DESC`,
    );

    const store = await LocalStore.open(driver);
    expect(await schemaVersion(driver)).toBe(6);
    const all = await store.listNotes({ includeTrashed: true });
    expect(all).toEqual(before.map(q.summaryOf));
    expect((await store.listNotes()).map((n) => n.id)).toEqual([ids(2), ids(1)]);
    expect((await store.listNotes({ tagId: "t1", includeTrashed: true })).map((n) => n.id)).toEqual([ids(3), ids(1)]);
    expect((await store.listNotes({ notebookId: ids(9) })).map((n) => n.id)).toEqual([ids(1)]);
    expect((await store.listNotes({ notebookId: null, limit: 1 })).map((n) => n.id)).toEqual([ids(2)]);
  });

  it("keeps the list rows in step with every write, and leaves them alone for sync bookkeeping", async () => {
    const store = await LocalStore.open(driver);
    const note = makeNote({ title: "first", body: "body" }, { id: ids(1), now: T0 });
    await store.transact((tx) => tx.put(note.id, fresh(note)));
    const listRow = () => rows(driver, "SELECT rid, title, pinned_at, trashed_at FROM note_list");
    const [{ rid }] = (await listRow()) as [{ rid: number }];

    await store.transact((tx) => tx.put(note.id, fresh({ ...note, title: "second", pinnedAt: T0 + 1, updatedAt: T0 + 1 })));
    expect(await listRow()).toEqual([{ rid, title: "second", pinned_at: T0 + 1, trashed_at: null }]);
    await store.resetSyncState();
    expect(await listRow()).toEqual([{ rid, title: "second", pinned_at: T0 + 1, trashed_at: null }]);
    await store.transact((tx) => tx.put(note.id, fresh(makeTombstone(note))));
    expect(await listRow()).toEqual([]);
  });

  it("upgrades a version-5 database to an index that finds and shows exactly what the old one did", async () => {
    await migrate(driver, MIGRATIONS.slice(0, 5));
    const entries = [
      makeNote({ title: "Ёлка", body: "зелёная ёлка в лесу, tomato plants", notebookId: ids(9) }, { id: ids(1), now: T0 }),
      makeNote({ title: "garden", body: "елка и tomatoes" }, { id: ids(2), now: T0 + 1 }),
      { ...makeNote({ title: "trashed ёлка", body: "tomato" }, { id: ids(3), now: T0 + 2 }), trashedAt: T0 + 3, trashId: ids(3) },
      makeTombstone(makeNote({ title: "ёлка gone" }, { id: ids(4), now: T0 + 3 })),
      makeNotebook({ title: "ёлка notebook" }, { id: ids(9), now: T0 }),
    ];
    for (const current of entries) {
      const { sql, params } = q.putStatement(current.id, fresh(current));
      await driver.execute(sql, params);
    }
    // A row whose JSON no longer parses has no index rows, before and after.
    await driver.execute("INSERT INTO items (id, type, deleted, updated_at, current) VALUES (?1, 'note', 0, ?2, '{broken')", [ids(5), T0]);
    const queries = ["ёлка", "Елк tomato", "garden", "лес"];
    const answers = () => Promise.all(queries.map((query) => q.searchNotes(driver, queryTerms(query), 100, {})));
    const before = await answers();
    expect(before.map((hits) => hits.length)).toEqual([2, 2, 1, 1]);

    const store = await LocalStore.open(driver);
    expect(await schemaVersion(driver)).toBe(6);
    expect(await answers()).toEqual(before);
    expect(await rows(driver, "SELECT count(*) AS n FROM sqlite_master WHERE name = 'notes_fts_content'")).toEqual([{ n: 0 }]);
    // Writes after the upgrade take out exactly the words the upgrade put in.
    await store.transact(async (tx) => {
      await tx.put(ids(1), fresh({ ...(entries[0] as NoteItem), body: "birch" }));
      await tx.put(ids(2), fresh(makeTombstone(entries[1] as NoteItem, T0 + 5)));
    });
    await driver.execute("INSERT INTO notes_fts (notes_fts, rank) VALUES ('integrity-check', 1)");
    expect((await store.search("ёлка")).map((h) => h.note.id)).toEqual([ids(1)]);
    expect(await store.search("tomato")).toEqual([]);
  });

  it("rolls a failing step back whole, keeps the steps before it and stops there", async () => {
    const steps = [["CREATE TABLE first_step (x)"], ["CREATE TABLE second_step (x)", "INSERT INTO no_such_table VALUES (1)"], ["CREATE TABLE third_step (x)"]];
    await expect(migrate(driver, steps)).rejects.toMatch(/no such table: no_such_table/);
    expect(await schemaVersion(driver)).toBe(1);
    expect(await tableNames(driver)).toEqual(["first_step"]);
    // The failed step left no transaction open.
    await driver.execute("BEGIN IMMEDIATE");
    await driver.execute("ROLLBACK");
  });
});

describe("list keys and rows by id", () => {
  it("gives a list's keys in its order and its rows by id exactly as the list has them", async () => {
    const store = await LocalStore.open(driver);
    const notes = [
      makeNote({ title: "titled", body: "body one", tagIds: ["t"] }, { id: ids(1), now: T0 }),
      makeNote({ title: " ", body: "# from the body\nmore" }, { id: ids(2), now: T0 + 1 }),
      { ...makeNote({ title: "pinned", notebookId: ids(9) }, { id: ids(3), now: T0 - 5 }), pinnedAt: T0 + 2 },
    ];
    await store.transact(async (tx) => {
      for (const note of notes) await tx.put(note.id, fresh(note));
    });
    const listed = await store.listNotes();
    const keys = await store.listNoteKeys();
    expect(keys.map((k) => k.id)).toEqual(listed.map((n) => n.id));
    expect(keys[1]).toEqual({ id: ids(2), title: " ", preview: "# from the body\nmore", createdAt: T0 + 1, updatedAt: T0 + 1, pinnedAt: null });
    // A titled note's preview stays out of the keys.
    expect(keys[2]!.preview).toBe("");
    expect((await store.listNoteKeys({ notebookId: ids(9) })).map((k) => k.id)).toEqual([ids(3)]);
    expect((await store.listNoteKeys({ tagId: "t" })).map((k) => k.id)).toEqual([ids(1)]);

    const byId = await store.noteSummaries([ids(3), ids(1), ids(7), ids(9)]);
    expect(byId.sort((a, b) => a.id.localeCompare(b.id))).toEqual(listed.filter((n) => n.id !== ids(2)).sort((a, b) => a.id.localeCompare(b.id)));
    expect(await store.noteSummaries([])).toEqual([]);
  });
});

describe("list key changes", () => {
  const LISTS: { name: string; options: Parameters<LocalStore["noteKeyChanges"]>[0] }[] = [
    { name: "all notes", options: {} },
    { name: "trash included", options: { includeTrashed: true } },
    { name: "notebook A", options: { notebookId: ids(90) } },
    { name: "no notebook", options: { notebookId: null } },
    { name: "tag t1", options: { tagId: "t1" } },
  ];

  it("bring a list read earlier to what a fresh read gives, through every kind of write and a wipe", async () => {
    const store = await LocalStore.open(driver);
    const random = mulberry32(7);
    const pick = <T,>(list: readonly T[]): T => list[Math.floor(random() * list.length)]!;
    const held = new Map<string, KeysAt>();
    for (const { name, options } of LISTS) held.set(name, await store.listNoteKeysAt(options));
    const live = new Map<string, NoteItem>();
    let made = 0;
    // Few distinct times, so ties fall to the row number.
    const at = () => T0 + Math.floor(random() * 4);
    const randomNote = (id: string): NoteItem => {
      const note = makeNote(
        { title: pick(["", " ", "alpha", "beta"]), body: pick(["", "body", "# heading"]), notebookId: pick([null, ids(90), ids(91)]), tagIds: pick([[], ["t1"], ["t1", "t2"], ["t2"]]) },
        { id, now: at() },
      );
      return random() < 0.3 ? { ...note, pinnedAt: at() } : note;
    };
    for (let round = 0; round < 40; round++) {
      await store.transact(async (tx) => {
        for (let step = Math.floor(random() * 4); step >= 0; step--) {
          const existing = [...live.values()];
          const roll = random();
          if (existing.length === 0 || roll < 0.3) {
            const note = randomNote(ids(++made));
            live.set(note.id, note);
            await tx.put(note.id, fresh(note));
          } else if (roll < 0.75) {
            const note = { ...randomNote(pick(existing).id), createdAt: T0 };
            const changed = random() < 0.2 ? { ...note, trashedAt: at(), trashId: note.id } : note;
            live.set(note.id, changed);
            await tx.put(note.id, fresh(changed));
          } else if (roll < 0.85) {
            const note = pick(existing);
            await tx.setSyncState(note.id, { rev: round, item: note }, null);
          } else {
            const note = pick(existing);
            live.delete(note.id);
            await tx.put(note.id, fresh(makeTombstone(note, at())));
          }
        }
      });
      if (round === 25) {
        await store.wipe();
        live.clear();
      }
      for (const { name, options } of LISTS) {
        const before = held.get(name)!;
        const changes = await store.noteKeyChanges(options, before.seq);
        const now = await store.listNoteKeysAt(options);
        expect(changes.seq, `${name}, round ${round}`).toBe(now.seq);
        expect(applyKeyChanges(before.keys, changes.changed), `${name}, round ${round}`).toEqual(now.keys);
        held.set(name, { seq: changes.seq, keys: [...applyKeyChanges(before.keys, changes.changed)] });
        const summaries = changes.changed.flatMap((c) => (c.summary ? [c.summary] : []));
        const byId = (list: NoteSummary[]) => [...list].sort((a, b) => a.id.localeCompare(b.id));
        expect(byId(summaries), `${name}, round ${round}`).toEqual(byId(await store.noteSummaries(summaries.map((n) => n.id))));
      }
    }
    expect(made).toBeGreaterThan(20);
  });

  it("answer no change, with the same number, when nothing was written since", async () => {
    const store = await LocalStore.open(driver);
    const note = makeNote({ title: "t" }, { id: ids(1), now: T0 });
    await store.transact((tx) => tx.put(note.id, fresh(note)));
    const read = await store.listNoteKeysAt();
    expect(read.keys).toEqual([{ id: ids(1), rid: expect.any(Number), title: "t", preview: "", createdAt: T0, updatedAt: T0, pinnedAt: null }]);
    // Sync bookkeeping leaves the list rows, so it is no change either.
    await store.transact((tx) => tx.setSyncState(note.id, { rev: 3, item: note }, null));
    expect(await store.noteKeyChanges({}, read.seq)).toEqual({ seq: read.seq, changed: [] });
    await store.transact((tx) => tx.put(note.id, fresh({ ...note, title: "u", updatedAt: T0 + 1 })));
    const [change] = (await store.noteKeyChanges({}, read.seq)).changed;
    expect(change).toEqual({ rid: read.keys[0]!.rid, key: { ...read.keys[0]!, title: "u", updatedAt: T0 + 1 }, summary: (await store.listNotes())[0] });
  });

  it("start from the rows a version-4 database already has", async () => {
    await migrate(driver, MIGRATIONS.slice(0, 4));
    const notes = [makeNote({ title: "one" }, { id: ids(1), now: T0 }), makeNote({ title: "two" }, { id: ids(2), now: T0 + 1 })];
    for (const note of notes) {
      const { sql, params } = q.putStatement(note.id, fresh(note));
      await driver.execute(sql, params);
    }
    const before = await driver.execute("SELECT * FROM note_list ORDER BY rid");
    const store = await LocalStore.open(driver);
    expect(await schemaVersion(driver)).toBe(6);
    expect(await driver.execute("SELECT * FROM note_list ORDER BY rid")).toEqual(before);
    const read = await store.listNoteKeysAt();
    expect(read.keys.map((k) => k.id)).toEqual([ids(2), ids(1)]);
    await store.transact((tx) => tx.put(ids(1), fresh(makeTombstone(notes[0]!, T0 + 2))));
    const changes = await store.noteKeyChanges({}, read.seq);
    expect(applyKeyChanges(read.keys, changes.changed).map((k) => k.id)).toEqual([ids(2)]);
  });
});

describe("put", () => {
  let store: LocalStore;
  beforeEach(async () => {
    store = await LocalStore.open(driver);
  });

  const ftsRows = () => rows(driver, "SELECT rowid, title, body FROM notes_fts ORDER BY rowid");
  const tagRows = () => rows(driver, "SELECT note_id, tag_id FROM note_tags ORDER BY note_id, tag_id");

  it("keeps one index row and the tag rows of a live note across updates, none once it is a tombstone", async () => {
    const note = makeNote({ title: "Ёлка", body: "зелёная ёлочка", tagIds: ["t2", "t1"] }, { id: ids(1), now: T0 });
    await store.transact((tx) => tx.put(note.id, fresh(note)));
    const [{ rid }] = (await rows(driver, "SELECT rid FROM items WHERE id = ?1", [note.id])) as [{ rid: number }];
    expect(await ftsRows()).toEqual([{ rowid: rid, title: "Елка", body: "зеленая елочка" }]);
    expect(await tagRows()).toEqual([
      { note_id: note.id, tag_id: "t1" },
      { note_id: note.id, tag_id: "t2" },
    ]);

    const edited = applyPatch(note, { body: "new text", tagIds: ["t2"] }, T0 + 1);
    await store.transact((tx) => tx.put(note.id, fresh(edited)));
    expect(await ftsRows()).toEqual([{ rowid: rid, title: "Елка", body: "new text" }]);
    expect(await tagRows()).toEqual([{ note_id: note.id, tag_id: "t2" }]);

    await store.transact((tx) => tx.put(note.id, fresh(makeTombstone(edited, T0 + 2))));
    expect(await ftsRows()).toEqual([]);
    expect(await tagRows()).toEqual([]);
    expect(await rows(driver, "SELECT rid, deleted FROM items")).toEqual([{ rid, deleted: 1 }]);
  });

  it("writes the item with its index and tag rows in one statement, and a sync-only change rewrites neither", async () => {
    const note = makeNote({ title: "t", body: "b", tagIds: ["t1"] }, { id: ids(1), now: T0 });
    const recorder = recordingDriver(driver);
    const recorded = await LocalStore.open(recorder);
    recorder.statements.length = 0;
    await recorded.transact((tx) => tx.put(note.id, fresh(note)));
    expect(recorder.statements.filter((sql) => !/^(BEGIN|COMMIT)/.test(sql))).toHaveLength(1);

    const ftsRowsBefore = await rows(driver, "SELECT count(*) AS n FROM notes_fts_data");
    await store.transact((tx) => tx.put(note.id, { current: note, base: { rev: 3, item: note }, pending: null }));
    // A rewritten index row would add a segment to the index's data.
    expect(await rows(driver, "SELECT count(*) AS n FROM notes_fts_data")).toEqual(ftsRowsBefore);
    expect(await ftsRows()).toHaveLength(1);
    expect(await tagRows()).toEqual([{ note_id: note.id, tag_id: "t1" }]);
  });

  it("keeps the tag rows of a trashed note", async () => {
    const note = { ...makeNote({ tagIds: ["t1"] }, { id: ids(1), now: T0 }), trashedAt: T0, trashId: ids(1) };
    await store.transact((tx) => tx.put(note.id, fresh(note)));
    expect(await tagRows()).toEqual([{ note_id: note.id, tag_id: "t1" }]);
  });

  it("fails on an id that is not the item's before writing anything", async () => {
    const note = makeNote({}, { id: ids(1), now: T0 });
    const error = await store.transact((tx) => tx.put(ids(2), fresh(note))).catch((e: unknown) => e);
    expect((error as Error).message).toBe(`item id mismatch: ${ids(2)} != ${ids(1)}`);
    expect(await rows(driver, "SELECT count(*) AS n FROM items")).toEqual([{ n: 0 }]);
  });

  it("stores base and pending as given and reads them back", async () => {
    const note = { ...makeNote({ title: "n" }, { id: ids(1), now: T0 }), fromNewerClient: [1, "two"] } as NoteItem;
    const entry = {
      current: applyPatch(note, { title: "m" }, T0 + 5),
      base: { rev: 7, item: note },
      pending: { changeId: "c-1", sent: [note] },
    };
    await store.transact((tx) => tx.put(note.id, entry));
    expect(await store.get(note.id)).toEqual(entry);
    expect(await store.get(ids(9))).toBeNull();
    expect(await store.list()).toEqual([{ id: note.id, entry }]);
  });
});

describe("reading", () => {
  let store: LocalStore;
  beforeEach(async () => {
    store = await LocalStore.open(driver);
  });

  it("fails on a damaged row with the item model's error", async () => {
    await driver.execute("INSERT INTO items (id, type, deleted, updated_at, current) VALUES ('x', 'note', 0, 1, ?1)", ['{"id":"x"']);
    await driver.execute("INSERT INTO items (id, type, deleted, updated_at, current) VALUES ('y', 'note', 0, 1, ?1)", ['{"id":"y","type":"note"}']);
    await expect(store.get("x")).rejects.toBeInstanceOf(CorruptDataError);
    await expect(store.get("y")).rejects.toThrow(/^malformed item$/);
    await expect(store.list()).rejects.toBeInstanceOf(CorruptDataError);
    // A failed operation does not hold up the next one.
    await expect(store.getKv("k")).resolves.toBeNull();
  });

  it("lists live items by kind, trashed ones included, and the trash latest first", async () => {
    const a = { ...makeNote({}, { id: ids(1), now: T0 }), trashedAt: T0 + 1, trashId: ids(1) };
    const b = { ...makeNotebook({}, { id: ids(2), now: T0 }), trashedAt: T0 + 2, trashId: ids(2) };
    const c = { ...makeNote({}, { id: ids(3), now: T0 }), trashedAt: T0 + 1, trashId: ids(2) };
    const d = makeTombstone(makeNote({}, { id: ids(4), now: T0 }));
    const e = makeResource({ blobId: BLOB("a") }, { id: ids(5), now: T0 });
    const f = makeTombstone(makeResource({ blobId: BLOB("b") }, { id: ids(6), now: T0 }));
    const g = makeResource({ blobId: BLOB("c") }, { id: ids(7), now: T0 });
    await store.transact(async (tx) => {
      for (const item of [a, b, c, d, e, f, g]) await tx.put(item.id, fresh(item));
    });
    expect((await store.listCurrent("note")).map((n) => n.id)).toEqual([ids(1), ids(3)]);
    expect((await store.listTrashed()).map((n) => n.id)).toEqual([ids(2), ids(1), ids(3)]);
    expect(await store.liveBlobIds()).toEqual(new Set([BLOB("a"), BLOB("c")]));
  });

  it("keeps revisions oldest first and tells the latest time", async () => {
    const note = makeNote({ body: "v1" }, { id: ids(1), now: T0 });
    await store.transact(async (tx) => {
      expect(await tx.lastRevisionAt(note.id)).toBeNull();
      await tx.addRevision(note.id, T0 + 9, note);
      await tx.addRevision(note.id, T0 + 5, applyPatch(note, { body: "v2" }, T0 + 1));
      await tx.addRevision(ids(2), T0 + 99, note);
      expect(await tx.lastRevisionAt(note.id)).toBe(T0 + 9);
    });
    const revisions = await store.listRevisions(note.id);
    expect(revisions.map((r) => [r.noteId, r.savedAt, r.note.body])).toEqual([
      [note.id, T0 + 9, "v1"],
      [note.id, T0 + 5, "v2"],
    ]);
  });
});

describe("listing and counting notes", () => {
  let store: LocalStore;
  const [nbA, nbB, tagX, tagY] = [ids(101), ids(102), ids(201), ids(202)];
  const note = (n: number, fields: Parameters<typeof makeNote>[0], updatedAt: number, extra: Partial<NoteItem> = {}) => ({
    ...makeNote(fields, { id: ids(n), now: updatedAt }),
    createdAt: T0 - n,
    ...extra,
  });
  const notes = [
    note(1, { notebookId: nbA, title: "one", body: "x".repeat(250), tagIds: [tagX, tagY] }, T0 + 10),
    note(2, { notebookId: nbB, tagIds: [tagX] }, T0 + 30),
    note(3, { body: "loose" }, T0 + 20),
    note(4, { notebookId: nbA, tagIds: [tagX] }, T0 + 40, { trashedAt: T0 + 41, trashId: ids(4) }),
    note(5, { notebookId: nbB }, T0 + 1, { pinnedAt: T0 + 2 }),
    note(6, {}, T0 + 5, { pinnedAt: T0 + 6 }),
  ];

  beforeEach(async () => {
    store = await LocalStore.open(driver);
    await store.transact(async (tx) => {
      for (const n of notes) await tx.put(n.id, fresh(n));
      await tx.put(ids(7), fresh(makeTombstone(note(7, { notebookId: nbA }, T0 + 50))));
      await tx.put(nbA, fresh({ ...makeNotebook({}, { id: nbA, now: T0 }), trashedAt: T0 + 3, trashId: nbA }));
      await tx.put(tagX, fresh(makeTag({ name: "x" }, { id: tagX, now: T0 })));
    });
  });

  it.each<[string, Parameters<LocalStore["listNotes"]>[0], number[]]>([
    ["pinned first, then newest first", {}, [6, 5, 2, 3, 1]],
    ["in one notebook", { notebookId: nbA }, [1]],
    ["in no notebook", { notebookId: null }, [6, 3]],
    ["with a tag", { tagId: tagX }, [2, 1]],
    ["with a tag in a notebook, trash included", { tagId: tagX, notebookId: nbA, includeTrashed: true }, [4, 1]],
    ["with the trash", { includeTrashed: true }, [6, 5, 4, 2, 3, 1]],
    ["up to a limit", { limit: 3 }, [6, 5, 2]],
  ])("lists notes %s", async (_, options, expected) => {
    expect((await store.listNotes(options)).map((s) => s.id)).toEqual(expected.map(ids));
  });

  it("summarises a note from its columns and its stored JSON", async () => {
    const [one] = await store.listNotes({ notebookId: nbA });
    expect(one).toEqual({
      id: ids(1),
      notebookId: nbA,
      title: "one",
      preview: "x".repeat(200),
      tagIds: [tagX, tagY],
      createdAt: T0 - 1,
      updatedAt: T0 + 10,
      pinnedAt: null,
      trashedAt: null,
    });
    const trashed = (await store.listNotes({ includeTrashed: true })).find((s) => s.id === ids(4));
    expect(trashed?.trashedAt).toBe(T0 + 41);
  });

  it("counts live notes outside the trash, per notebook and tag, and the trash", async () => {
    expect(await store.counts()).toEqual({
      total: 5,
      byNotebook: new Map([
        [nbA, 1],
        [nbB, 2],
      ]),
      byTag: new Map([
        [tagX, 2],
        [tagY, 1],
      ]),
      trash: 2,
    });
  });
});

describe("search", () => {
  let store: LocalStore;
  const [nbA, tagX] = [ids(101), ids(201)];
  const put = (...items: NoteItem[]) =>
    store.transact(async (tx) => {
      for (const item of items) await tx.put(item.id, fresh(item));
    });

  beforeEach(async () => {
    store = await LocalStore.open(driver);
  });

  it.each([
    ["ё in the query, е in the note", "зелёная", "Наша зеленая елка", "Наша \u0001зеленая\u0002 елка"],
    ["е in the query, ё in the note", "зеленая", "Наша зелёная ёлка", "Наша \u0001зелёная\u0002 ёлка"],
    ["a capital Ё", "ЁЖ", "Ёжик в тумане", "\u0001Ёжик\u0002 в тумане"],
  ])("finds a word across ё and е (%s) and shows it as stored", async (_, query, body, snippet) => {
    await put(makeNote({ body }, { id: ids(1), now: T0 }));
    const hits = await store.search(query);
    expect(hits.map((h) => [h.note.id, h.snippet])).toEqual([[ids(1), snippet]]);
  });

  it("maps a cut snippet back onto the stored body and strips its Markdown", async () => {
    const words = Array.from({ length: 30 }, (_, i) => `слово${i}`);
    words[15] = "**ёжик**";
    words[16] = "[ссылка](https://example.com/ёж)";
    await put(makeNote({ body: words.join(" ") }, { id: ids(1), now: T0 }));
    const [hit] = await store.search("ежик");
    expect(hit?.snippet).toMatch(/^…слово\d+ .*\u0001ёжик\u0002 ссылка .*…$/u);
    expect(hit?.snippet).not.toMatch(/[*[\]()]/);
  });

  it("shows every snippet exactly as restoring it from the whole stored body would", async () => {
    const far = Array.from({ length: 40 }, (_, i) => `word${i}`).join(" ");
    const bodies = [
      `${far} ёлка стоит ${far}`, // cut at both ends, a folded letter inside
      `Ёлка. ${far} ёлка`, // the folded text found at its first place, not where the match is
      `ёлка ${far} елка`, // the same text found twice, once with е
      `…ёлка и ёж`, // the body's own ellipsis
      `елка без единой буквы ё ${far}`, // ё far from the snippet's stretch
      `plain елка with no folded letter at all`,
      `😀 ёлка 😀 ${far}`, // characters outside the basic plane
      `**ёлка** [ссылка](https://example.com/ёж) ${far}`,
    ];
    await put(...bodies.map((body, i) => makeNote({ body }, { id: ids(i + 1), now: T0 })));
    const hits = await store.search("елка");
    const whole = await rows(
      driver,
      `SELECT i.id, snippet(notes_fts, 1, char(1), char(2), '…', 12) AS snippet, json_extract(i.current, '$.body') AS body
       FROM notes_fts JOIN items i ON i.rid = notes_fts.rowid WHERE notes_fts MATCH ?1 ORDER BY bm25(notes_fts, 10.0, 1.0)`,
      ['"елка"*'],
    );
    // Ties in rank may come in either order; the snippets are what this compares.
    const byId = (pairs: string[][]) => pairs.sort((a, b) => a[0]!.localeCompare(b[0]!));
    expect(byId(hits.map((h) => [h.note.id, h.snippet]))).toEqual(
      byId(whole.map((r) => [String(r.id), stripMarkdown(restoreSnippet(String(r.snippet), String(r.body)))])),
    );
    expect(hits).toHaveLength(bodies.length);
  });

  it("needs every term, each as a prefix", async () => {
    await put(
      makeNote({ title: "garden", body: "tomato plants" }, { id: ids(1), now: T0 }),
      makeNote({ title: "garage", body: "tools" }, { id: ids(2), now: T0 }),
    );
    expect((await store.search("gar")).map((h) => h.note.id).sort()).toEqual([ids(1), ids(2)]);
    expect((await store.search("gar tom")).map((h) => h.note.id)).toEqual([ids(1)]);
    expect(await store.search("gar zebra")).toEqual([]);
  });

  it("ranks a title match above body matches, in the same order as bm25 with title weight 10", async () => {
    await put(
      makeNote({ title: "other", body: "lamp lamp lamp and more lamp words" }, { id: ids(1), now: T0 }),
      makeNote({ title: "lamp", body: "nothing else here at all" }, { id: ids(2), now: T0 }),
      makeNote({ title: "misc", body: "a lamp among many many many other words in a long body" }, { id: ids(3), now: T0 }),
      makeNote({ title: "lamp shade", body: "lamp" }, { id: ids(4), now: T0 }),
    );
    const found = (await store.search("lamp")).map((h) => h.note.id);
    const byBm25 = await rows(
      driver,
      "SELECT i.id FROM notes_fts JOIN items i ON i.rid = notes_fts.rowid WHERE notes_fts MATCH ?1 ORDER BY bm25(notes_fts, 10.0, 1.0)",
      ['"lamp"*'],
    );
    expect(found).toEqual(byBm25.map((r) => r.id));
    expect(found.slice(0, 2).sort()).toEqual([ids(2), ids(4)]);
  });

  it("keeps to the scope, leaves the trash out and stops at the limit", async () => {
    await put(
      makeNote({ notebookId: nbA, body: "apple", tagIds: [tagX] }, { id: ids(1), now: T0 }),
      makeNote({ body: "apple" }, { id: ids(2), now: T0 }),
      makeNote({ notebookId: nbA, body: "apple" }, { id: ids(3), now: T0 }),
      { ...makeNote({ body: "apple" }, { id: ids(4), now: T0 }), trashedAt: T0, trashId: ids(4) },
    );
    const found = async (...args: Parameters<LocalStore["search"]>) =>
      (await store.search(...args)).map((h) => h.note.id).sort();
    expect(await found("apple")).toEqual([ids(1), ids(2), ids(3)]);
    expect(await found("apple", 100, { notebookId: nbA })).toEqual([ids(1), ids(3)]);
    expect(await found("apple", 100, { notebookId: null })).toEqual([ids(2)]);
    expect(await found("apple", 100, { tagId: tagX })).toEqual([ids(1)]);
    expect(await found("apple", 2)).toHaveLength(2);
  });

  it("treats query syntax as plain words", async () => {
    await put(makeNote({ body: "NEAR or AND col on" }, { id: ids(1), now: T0 }));
    for (const query of ["NEAR(", "or AND", "col:on", "{col}", "a OR", "x NOT"]) {
      await expect(store.search(query), query).resolves.toBeInstanceOf(Array);
    }
    expect(await store.search("col:on")).toHaveLength(1);
  });

  it("answers a query of only quotes, brackets, stars and spaces without asking the database", async () => {
    const recorder = recordingDriver(driver);
    const watched = await LocalStore.open(recorder);
    recorder.statements.length = 0;
    expect(await watched.search(`  "" ( ) ** ' ^:+-  `)).toEqual([]);
    expect(recorder.statements).toEqual([]);
  });
});

describe("key-value pairs and the cursor", () => {
  it("reads back what was set; null deletes the key", async () => {
    const store = await LocalStore.open(driver);
    expect(await store.getKv("dbx:token")).toBeNull();
    await store.setKv("dbx:token", "a");
    await store.setKv("dbx:token", "b");
    expect(await store.getKv("dbx:token")).toBe("b");
    await store.setKv("dbx:token", null);
    expect(await store.getKv("dbx:token")).toBeNull();
    await store.transact((tx) => tx.setCursor("c-42"));
    expect(await store.getCursor()).toBe("c-42");
    await store.transact((tx) => tx.setCursor(null));
    expect(await store.getCursor()).toBeNull();
  });
});

describe("transactions", () => {
  let store: LocalStore;
  beforeEach(async () => {
    store = await LocalStore.open(driver);
  });

  it("leave no trace when the function fails, pass its error on and refuse the handle afterwards", async () => {
    const failure = new Error("boom");
    let kept: Parameters<Parameters<LocalStore["transact"]>[0]>[0] | undefined;
    const error = await store
      .transact(async (tx) => {
        kept = tx;
        const note = makeNote({ body: "x", tagIds: ["t"] }, { id: ids(1), now: T0 });
        await tx.put(note.id, fresh(note));
        await tx.setKv("k", "v");
        await tx.addRevision(note.id, T0, note);
        throw failure;
      })
      .catch((e: unknown) => e);
    expect(error).toBe(failure);
    for (const table of ["items", "notes_fts", "note_tags", "note_list", "revisions", "kv"]) {
      expect(await rows(driver, `SELECT count(*) AS n FROM ${table}`), table).toEqual([{ n: 0 }]);
    }
    await expect(kept!.get(ids(1))).rejects.toThrow(/^transaction is already finished$/);
    await expect(kept!.put(ids(1), fresh(makeNote({}, { id: ids(1) })))).rejects.toThrow(AppError);
  });

  it("roll back on a failed statement and pass the host's text on unchanged", async () => {
    const error = await store
      .transact(async (tx) => {
        await tx.setKv("k", "v");
        await driver.execute("INSERT INTO no_such_table VALUES (1)");
      })
      .catch((e: unknown) => e);
    expect(error).toMatch(/^no such table: no_such_table/);
    expect(await store.getKv("k")).toBeNull();
  });

  it("send a transaction's writes many to a call, and let its reads see every write before them", async () => {
    const recorder = recordingDriver(driver);
    const watched = await LocalStore.open(recorder);
    const notes = Array.from({ length: 100 }, (_, i) => makeNote({ title: `n${i}` }, { id: ids(i + 1), now: T0 }));
    recorder.calls = 0;
    const seen = await watched.transact(async (tx) => {
      for (const note of notes.slice(0, 50)) await tx.put(note.id, fresh(note));
      const read = await tx.get(notes[49]!.id);
      for (const note of notes.slice(50)) await tx.put(note.id, fresh(note));
      return read;
    });
    expect(seen?.current).toEqual(notes[49]);
    // BEGIN, the first 50 puts, the read, the other 50 puts with COMMIT.
    expect(recorder.calls).toBe(4);
    expect(await rows(driver, "SELECT count(*) AS n FROM notes_fts")).toEqual([{ n: 100 }]);
  });

  it("roll back whole on a write that fails when sent, even when the function carries on", async () => {
    await driver.execute(
      "CREATE TEMP TRIGGER refuse_bad BEFORE INSERT ON kv WHEN NEW.key = 'bad' BEGIN SELECT RAISE(ABORT, 'refused by test'); END",
    );
    const note = makeNote({ title: "kept?" }, { id: ids(1), now: T0 });
    const failures: unknown[] = [];
    const error = await store
      .transact(async (tx) => {
        await tx.put(note.id, fresh(note));
        await tx.setKv("bad", "x");
        failures.push(await tx.get(note.id).catch((e: unknown) => e));
        failures.push(await tx.setKv("later", "y").catch((e: unknown) => e));
        return "carried on";
      })
      .catch((e: unknown) => e);
    expect(error).toBe("refused by test");
    expect(failures).toEqual(["refused by test", "refused by test"]);
    expect([await store.get(note.id), await store.getKv("later")]).toEqual([null, null]);
    await store.transact((tx) => tx.put(note.id, fresh(note)));
    expect((await store.get(note.id))?.current).toEqual(note);
    await driver.execute("DROP TRIGGER temp.refuse_bad");
  });

  it("roll back when COMMIT itself fails, so the next transaction can begin", async () => {
    let failCommit = true;
    const flaky: SqlDriver = {
      execute(sql, params) {
        if (sql === "COMMIT" && failCommit) {
          failCommit = false;
          return Promise.reject("disk I/O error");
        }
        return driver.execute(sql, params);
      },
    };
    const flakyStore = await LocalStore.open(flaky);
    await expect(flakyStore.transact((tx) => tx.setKv("k", "lost"))).rejects.toBe("disk I/O error");
    await flakyStore.transact((tx) => tx.setKv("k2", "kept"));
    expect([await flakyStore.getKv("k"), await flakyStore.getKv("k2")]).toEqual([null, "kept"]);
  });

  it("hold the store's turn: operations called meanwhile run after COMMIT, in call order", async () => {
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const order: string[] = [];
    const tx = store.transact(async (t) => {
      await t.setKv("k", "in-tx");
      await gate;
      order.push("commit");
    });
    const read = store.getKv("k").then((v) => order.push(`read ${v}`));
    const write = store.setKv("k", "after").then(() => order.push("write"));
    const failing = store.get("bad id").then(() => order.push("get"));
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(order).toEqual([]);
    release();
    await Promise.all([tx, read, write, failing]);
    expect(order).toEqual(["commit", "read in-tx", "write", "get"]);
  });

  it("finish the handle's calls made without awaiting before COMMIT", async () => {
    const note = makeNote({ tagIds: ["t"] }, { id: ids(1), now: T0 });
    await store.transact(async (tx) => {
      void tx.put(note.id, fresh(note));
    });
    expect(await rows(driver, "SELECT count(*) AS n FROM note_tags")).toEqual([{ n: 1 }]);
  });
});

describe("resetSyncState", () => {
  it("makes every live item pending without a base, clears tombstones and the sync keys", async () => {
    const store = await LocalStore.open(driver);
    const live = makeNote({}, { id: ids(1), now: T0 });
    const synced = makeTag({ name: "t" }, { id: ids(2), now: T0 });
    const gone = makeTombstone(makeNote({}, { id: ids(3), now: T0 }));
    await store.transact(async (tx) => {
      await tx.put(live.id, { current: live, base: { rev: 3, item: live }, pending: { changeId: "c", sent: [live] } });
      await tx.put(synced.id, { current: synced, base: { rev: 4, item: synced }, pending: null });
      await tx.put(gone.id, { current: gone, base: { rev: 5, item: gone }, pending: { changeId: null, sent: [] } });
      for (const key of ["cursor", "blobs.pendingDelete", "blobs.unreadableSeen", "dbx:cursor", "dbx:resetPending", "DBX:upper", "dbxother"]) {
        await tx.setKv(key, "v");
      }
    });

    expect(await store.resetSyncState()).toBe(2);
    expect((await store.listPendingIds()).sort()).toEqual([ids(1), ids(2)]);
    expect(await store.get(live.id)).toEqual({ current: live, base: null, pending: { changeId: null, sent: [] } });
    expect(await store.get(gone.id)).toEqual({ current: gone, base: null, pending: null });
    expect((await rows(driver, "SELECT key FROM kv ORDER BY key")).map((r) => r.key)).toEqual([
      "DBX:upper",
      "blobs.unreadableSeen",
      "dbxother",
    ]);
  });
});

describe("wipe", () => {
  it("removes every row and every indexed word, keeps the schema and leaves the store usable", async () => {
    const store = await LocalStore.open(driver);
    const note = makeNote({ title: "confidential", body: "xylophonist", tagIds: ["t"] }, { id: ids(1), now: T0 });
    await store.transact(async (tx) => {
      await tx.put(note.id, fresh(note));
      await tx.addRevision(note.id, T0, note);
      await tx.setKv("cursor", "c");
    });
    await store.wipe();
    for (const table of ["items", "notes_fts", "note_tags", "note_list", "revisions", "kv"]) {
      expect(await rows(driver, `SELECT count(*) AS n FROM ${table}`), table).toEqual([{ n: 0 }]);
    }
    expect(
      await rows(driver, "SELECT count(*) AS n FROM notes_fts_data WHERE instr(block, ?1) OR instr(block, ?2)", ["xylophon", "confidential"]),
    ).toEqual([{ n: 0 }]);
    // Nor in the write-ahead log, which would keep every page the wipe wrote.
    expect(statSync(join(host.dataDir, "inkwarden.db-wal")).size).toBe(0);
    expect(await schemaVersion(driver)).toBe(6);
    await store.transact((tx) => tx.put(note.id, fresh(note)));
    expect(await store.search("xylo")).toHaveLength(1);
  });
});
