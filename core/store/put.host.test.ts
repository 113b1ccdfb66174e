// Whatever sequence of puts came before, every row's mirrored columns, its
// tag rows and its full-text row agree with the item stored in it.
import fc from "fast-check";
import { beforeAll, expect, it } from "vitest";
import { useFileHost } from "../../ui/testing/fileHost";
import type { Item } from "./item";
import { LocalStore } from "./localStore";
import { fresh } from "./testing";
import type { SqlDriver } from "./types";

const host = useFileHost();
const driver: SqlDriver = {
  execute: (sql, params) => host.platform.driver.execute(sql, params),
  executeBatch: (statements) => host.platform.driver.executeBatch(statements),
};
let store: LocalStore;

beforeAll(async () => {
  store = await LocalStore.open(driver);
});

const T0 = 1_700_000_000_000;
const id = (kind: number, n: number) => `0000000${kind}-0000-4000-8000-${String(n).padStart(12, "0")}`;
const noteIds = [1, 2, 3, 4, 5].map((n) => id(1, n));
const notebookIds = [1, 2].map((n) => id(2, n));
const tagIds = ["t-a", "t-b", "t-c", "T-a"];

const text = fc.string({ unit: fc.constantFrom("a", "б", "ё", "Ё", "е", " ", "\n", "*", "#", "x") , maxLength: 12 });
const time = fc.integer({ min: T0, max: T0 + 1_000_000 });
const optional = <T>(arb: fc.Arbitrary<T>) => fc.option(arb, { nil: undefined });

const noteArb: fc.Arbitrary<Item> = fc
  .record({
    id: fc.constantFrom(...noteIds),
    deleted: fc.boolean(),
    updatedAt: time,
    notebookId: fc.option(fc.constantFrom(...notebookIds), { nil: null }),
    title: text,
    body: text,
    tagIds: fc.uniqueArray(fc.constantFrom(...tagIds)),
    trashedAt: optional(time),
    pinnedAt: optional(time),
    extra: optional(fc.jsonValue({ maxDepth: 1 })),
  })
  .map(({ trashedAt, pinnedAt, extra, ...fields }) => ({
    type: "note" as const,
    createdAt: T0,
    ...fields,
    tagIds: [...fields.tagIds].sort(),
    ...(trashedAt === undefined ? {} : { trashedAt, trashId: fields.id }),
    ...(pinnedAt === undefined ? {} : { pinnedAt }),
    ...(extra === undefined ? {} : { extra }),
  }));

// Other kinds share nothing with notes but the table, and must leave no
// index or tag rows behind; a notebook may carry pinnedAt from a newer client.
const otherArb: fc.Arbitrary<Item> = fc.oneof(
  fc.record({
    id: fc.constantFrom(...notebookIds),
    deleted: fc.boolean(),
    updatedAt: time,
    parentId: fc.option(fc.constantFrom(...notebookIds), { nil: null }),
    trashedAt: optional(time),
    pinnedAt: optional(time),
  }).map(({ trashedAt, pinnedAt, ...f }) => ({
    type: "notebook" as const,
    createdAt: T0,
    title: "nb",
    ...f,
    ...(trashedAt === undefined ? {} : { trashedAt, trashId: f.id }),
    ...(pinnedAt === undefined ? {} : { pinnedAt }),
  })),
  fc.record({ deleted: fc.boolean(), updatedAt: time }).map((f) => ({
    type: "tag" as const,
    id: id(3, 1),
    createdAt: T0,
    name: "t",
    ...f,
  })),
);

const fold = (s: string) => s.replace(/ё/g, "е").replace(/Ё/g, "Е");

/**
 * Reading drops the optional fields from a tombstone, whatever was put; on a
 * notebook pinnedAt is a newer client's field and stays.
 */
function asRead(item: Item): Item {
  if (!item.deleted) return item;
  const copy: Record<string, unknown> = { ...item };
  delete copy.trashedAt;
  delete copy.trashId;
  if (item.type === "note") delete copy.pinnedAt;
  return copy as unknown as Item;
}

async function checkEveryRow(): Promise<void> {
  const items = await driver.execute(
    "SELECT rid, id, type, deleted, updated_at, parent_id, trashed_at, pinned_at, current FROM items ORDER BY rid",
  );
  const allTags = await driver.execute("SELECT note_id, tag_id FROM note_tags ORDER BY note_id, tag_id");
  const allFts = await driver.execute("SELECT rowid, title, body FROM notes_fts ORDER BY rowid");
  const allListed = await driver.execute(
    "SELECT rid, id, parent_id, title, preview, tag_ids, created_at, updated_at, pinned_at, trashed_at FROM note_list ORDER BY rid",
  );
  const liveNotes = new Set<unknown>();

  for (const row of items) {
    const current = JSON.parse(String(row.current)) as Record<string, unknown>;
    const live = current.deleted === false;
    const isNote = current.type === "note";
    const trashable = isNote || current.type === "notebook";
    expect({
      type: row.type,
      deleted: row.deleted,
      updated_at: row.updated_at,
      parent_id: row.parent_id,
      trashed_at: row.trashed_at,
      pinned_at: row.pinned_at,
    }).toEqual({
      type: current.type,
      deleted: live ? 0 : 1,
      updated_at: current.updatedAt,
      parent_id: isNote ? current.notebookId : current.type === "notebook" ? current.parentId : null,
      trashed_at: live && trashable ? (current.trashedAt ?? null) : null,
      pinned_at: live && isNote ? (current.pinnedAt ?? null) : null,
    });

    const tags = allTags.filter((t) => t.note_id === row.id).map((t) => t.tag_id);
    const fts = allFts.filter((f) => f.rowid === row.rid);
    if (live && isNote) {
      liveNotes.add(row.rid);
      expect(tags).toEqual([...new Set(current.tagIds as string[])].sort());
      expect(fts).toEqual([{ rowid: row.rid, title: fold(String(current.title)), body: fold(String(current.body)) }]);
      expect(allListed.filter((l) => l.rid === row.rid)).toEqual([
        {
          rid: row.rid,
          id: row.id,
          parent_id: row.parent_id,
          title: current.title,
          preview: String(current.body).slice(0, 200),
          tag_ids: JSON.stringify(current.tagIds),
          created_at: current.createdAt,
          updated_at: row.updated_at,
          pinned_at: row.pinned_at,
          trashed_at: row.trashed_at,
        },
      ]);
    } else {
      expect(tags).toEqual([]);
      expect(fts).toEqual([]);
    }
  }
  // Nothing left over from rows that changed or went away.
  expect(allFts.every((f) => liveNotes.has(f.rowid))).toBe(true);
  // The rows above are read back from the items; the index's own words must
  // be exactly those of the live notes, and of no other row.
  await driver.execute("INSERT INTO notes_fts (notes_fts, rank) VALUES ('integrity-check', 1)");
  const indexed = await driver.execute("SELECT id FROM notes_fts_docsize ORDER BY id");
  expect(indexed.map((r) => r.id)).toEqual([...liveNotes]);
  expect(allListed.every((l) => liveNotes.has(l.rid))).toBe(true);
  expect(new Set(allTags.map((t) => t.note_id)).size).toBeLessThanOrEqual(liveNotes.size);
}

it("keeps mirrored columns, tag rows and index rows in step with current after any sequence of puts", async () => {
  await fc.assert(
    fc.asyncProperty(fc.array(fc.oneof({ weight: 4, arbitrary: noteArb }, { weight: 1, arbitrary: otherArb }), { minLength: 1, maxLength: 25 }), async (puts) => {
      await store.wipe();
      const last = new Map<string, Item>();
      for (const item of puts) {
        await store.transact((tx) => tx.put(item.id, fresh(item)));
        last.set(item.id, item);
      }
      await checkEveryRow();
      for (const [itemId, item] of last) expect((await store.get(itemId))?.current).toEqual(asRead(item));
    }),
    { seed: 46_002, numRuns: 40 },
  );
}, 120_000);

// A transaction's queued puts reach the host joined into statements of many
// rows; reads, other writes and the queue's limits break the runs anywhere.
it("stores the puts of one transaction as one after the other, whatever falls between them", async () => {
  const step = fc.oneof(
    { weight: 6, arbitrary: fc.oneof({ weight: 4, arbitrary: noteArb }, { weight: 1, arbitrary: otherArb }).map((item) => ({ item })) },
    { weight: 1, arbitrary: fc.constantFrom("read" as const, "kv" as const) },
  );
  await fc.assert(
    fc.asyncProperty(fc.array(fc.array(step, { minLength: 1, maxLength: 30 }), { minLength: 1, maxLength: 3 }), async (transactions) => {
      await store.wipe();
      const last = new Map<string, Item>();
      for (const steps of transactions) {
        await store.transact(async (tx) => {
          for (const s of steps) {
            if (s === "read") {
              const [someId] = last.keys();
              if (someId !== undefined) expect((await tx.get(someId))?.current).toEqual(asRead(last.get(someId)!));
            } else if (s === "kv") {
              await tx.setKv("k", String(last.size));
            } else {
              await tx.put(s.item.id, fresh(s.item));
              last.set(s.item.id, s.item);
            }
          }
        });
      }
      await checkEveryRow();
      for (const [itemId, item] of last) expect((await store.get(itemId))?.current).toEqual(asRead(item));
    }),
    { seed: 46_004, numRuns: 40 },
  );
}, 120_000);

it("puts many at once to the same rows as one after the other, a repeated id included", async () => {
  await fc.assert(
    fc.asyncProperty(
      fc.array(fc.oneof({ weight: 4, arbitrary: noteArb }, { weight: 1, arbitrary: otherArb }), { minLength: 1, maxLength: 25 }),
      fc.integer({ min: 1, max: 8 }),
      async (puts, chunk) => {
        await store.wipe();
        const last = new Map<string, Item>();
        for (let from = 0; from < puts.length; from += chunk) {
          const part = puts.slice(from, from + chunk);
          await store.transact((tx) => tx.putMany(part.map((item) => ({ id: item.id, entry: fresh(item) }))));
          for (const item of part) last.set(item.id, item);
        }
        await checkEveryRow();
        for (const [itemId, item] of last) expect((await store.get(itemId))?.current).toEqual(asRead(item));
      },
    ),
    { seed: 46_003, numRuns: 40 },
  );
}, 120_000);
