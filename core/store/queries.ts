// The statements behind every store operation, each a function of the SQL
// driver. Lists, counts and searches are single statements over the mirrored
// columns, since every statement is one call to the host.
import { AppError, CorruptDataError } from "../errors";
import { type Item, type ItemOfType, type ItemType, type NoteItem, parseItem } from "./item";
import { CUT, matchExpression, restoreSnippet, stripMarkdown } from "./search";
import type {
  Counts,
  ItemEntry,
  KeyChanges,
  KeysAt,
  ListNotesOptions,
  NoteKey,
  NoteSummary,
  PendingChange,
  Revision,
  Row,
  SearchHit,
  SearchScope,
  SqlDriver,
  Statement,
} from "./types";

// ---------------------------------------------------------------- reading rows

function parseJson(text: unknown, what: string): unknown {
  if (typeof text !== "string") throw new CorruptDataError(`${what} is not stored as text`);
  try {
    return JSON.parse(text) as unknown;
  } catch (cause) {
    throw new CorruptDataError(`${what} is not valid JSON`, { cause });
  }
}

const readItem = (text: unknown): Item => parseItem(parseJson(text, "stored item"));

function entryOf(row: Row): ItemEntry {
  return {
    current: readItem(row.current),
    base: row.base === null || row.base === undefined ? null : { rev: Number(row.base_rev), item: readItem(row.base) },
    pending: row.pending === null || row.pending === undefined ? null : (parseJson(row.pending, "pending change") as PendingChange),
  };
}

const num = (value: unknown): number | null => (typeof value === "number" ? value : null);
const text = (value: unknown): string | null => (typeof value === "string" ? value : null);

export function summaryOf(row: Row): NoteSummary {
  const tagIds = parseJson(row.tag_ids ?? "[]", "tag ids");
  return {
    id: String(row.id),
    notebookId: text(row.parent_id),
    title: text(row.title) ?? "",
    preview: text(row.preview) ?? "",
    tagIds: Array.isArray(tagIds) ? (tagIds.filter((t) => typeof t === "string") as string[]) : [],
    createdAt: num(row.created_at) ?? 0,
    updatedAt: num(row.updated_at) ?? 0,
    pinnedAt: num(row.pinned_at),
    trashedAt: num(row.trashed_at),
  };
}

// ---------------------------------------------------------------- items

export async function getEntry(driver: SqlDriver, id: string): Promise<ItemEntry | null> {
  const [row] = await driver.execute("SELECT current, base_rev, base, pending FROM items WHERE id = ?1", [id]);
  return row ? entryOf(row) : null;
}

export async function getUpdatedAt(driver: SqlDriver, id: string): Promise<number | null> {
  const [row] = await driver.execute("SELECT updated_at FROM items WHERE id = ?1 AND deleted = 0", [id]);
  return row ? (num(row.updated_at) ?? null) : null;
}

/** The entries of the given ids that exist, in one statement. */
export async function getEntries(driver: SqlDriver, ids: readonly string[]): Promise<Map<string, ItemEntry>> {
  const found = new Map<string, ItemEntry>();
  if (ids.length === 0) return found;
  const rows = await driver.execute(
    "SELECT id, current, base_rev, base, pending FROM items WHERE id IN (SELECT value FROM json_each(?1))",
    [JSON.stringify(ids)],
  );
  for (const row of rows) found.set(String(row.id), entryOf(row));
  return found;
}

/** The confirmed revision of each given id that has one. */
export async function baseRevs(driver: SqlDriver, ids: readonly string[]): Promise<Map<string, number>> {
  const found = new Map<string, number>();
  if (ids.length === 0) return found;
  const rows = await driver.execute(
    "SELECT id, base_rev FROM items WHERE base_rev IS NOT NULL AND id IN (SELECT value FROM json_each(?1))",
    [JSON.stringify(ids)],
  );
  for (const row of rows) found.set(String(row.id), Number(row.base_rev));
  return found;
}

/**
 * Writes only the sync bookkeeping of an existing entry. Nothing the other
 * columns mirror changes, so the full-text row and tag rows stay as they are.
 */
export async function setSyncState(
  driver: SqlDriver,
  id: string,
  base: ItemEntry["base"],
  pending: PendingChange | null,
): Promise<void> {
  await driver.execute("UPDATE items SET base_rev = ?2, base = ?3, pending = ?4 WHERE id = ?1", [
    id,
    base ? base.rev : null,
    base ? JSON.stringify(base.item) : null,
    pending ? JSON.stringify(pending) : null,
  ]);
}

/** `setSyncState` for many entries in one statement. */
export async function setSyncStates(
  driver: SqlDriver,
  updates: readonly { id: string; base: ItemEntry["base"]; pending: PendingChange | null }[],
): Promise<void> {
  if (updates.length === 0) return;
  const rows = updates.map(({ id, base, pending }) => ({
    id,
    rev: base ? base.rev : null,
    base: base ? JSON.stringify(base.item) : null,
    pending: pending ? JSON.stringify(pending) : null,
  }));
  await driver.execute(
    `UPDATE items SET base_rev = u.rev, base = u.base, pending = u.pending
     FROM (SELECT json_extract(value, '$.id') AS id, json_extract(value, '$.rev') AS rev,
                  json_extract(value, '$.base') AS base, json_extract(value, '$.pending') AS pending
           FROM json_each(?1)) AS u
     WHERE items.id = u.id`,
    [JSON.stringify(rows)],
  );
}

export async function listEntries(driver: SqlDriver): Promise<{ id: string; entry: ItemEntry }[]> {
  const rows = await driver.execute("SELECT id, current, base_rev, base, pending FROM items ORDER BY rid");
  return rows.map((row) => ({ id: String(row.id), entry: entryOf(row) }));
}

export async function listPendingIds(driver: SqlDriver): Promise<string[]> {
  const rows = await driver.execute("SELECT id FROM items WHERE pending IS NOT NULL ORDER BY rid");
  return rows.map((row) => String(row.id));
}

export async function listCurrent<T extends ItemType>(driver: SqlDriver, type: T): Promise<ItemOfType<T>[]> {
  const rows = await driver.execute("SELECT current FROM items WHERE type = ?1 AND deleted = 0 ORDER BY rid", [type]);
  return rows.map((row) => readItem(row.current) as ItemOfType<T>);
}

export async function listTrashed(driver: SqlDriver): Promise<Item[]> {
  // trashed_at is set only on live notes and notebooks.
  const rows = await driver.execute("SELECT current FROM items WHERE trashed_at IS NOT NULL ORDER BY trashed_at DESC, id");
  return rows.map((row) => readItem(row.current));
}

export async function liveBlobIds(driver: SqlDriver): Promise<Set<string>> {
  const rows = await driver.execute(
    "SELECT json_extract(current, '$.blobId') AS blob_id FROM items WHERE type = 'resource' AND deleted = 0",
  );
  return new Set(rows.map((row) => row.blob_id).filter((id): id is string => typeof id === "string"));
}

/** The columns that mirror current, as put keeps them. */
export function mirroredColumns(item: Item) {
  const live = !item.deleted;
  const trashable = item.type === "note" || item.type === "notebook";
  return {
    type: item.type,
    deleted: item.deleted ? 1 : 0,
    updatedAt: item.updatedAt,
    parentId: item.type === "note" ? item.notebookId : item.type === "notebook" ? item.parentId : null,
    trashedAt: live && trashable && typeof item.trashedAt === "number" ? item.trashedAt : null,
    pinnedAt: live && item.type === "note" && typeof item.pinnedAt === "number" ? item.pinnedAt : null,
  };
}

const PUT_COLUMNS = 11;
const PUT_HEAD =
  "INSERT INTO items (id, type, deleted, updated_at, parent_id, current, base_rev, base, pending, trashed_at, pinned_at)";
const PUT_TAIL = `ON CONFLICT (id) DO UPDATE SET
       type = excluded.type, deleted = excluded.deleted, updated_at = excluded.updated_at,
       parent_id = excluded.parent_id, current = excluded.current, base_rev = excluded.base_rev,
       base = excluded.base, pending = excluded.pending, trashed_at = excluded.trashed_at,
       pinned_at = excluded.pinned_at`;
// SQLite's default limit on the parameters of one statement.
const MAX_PARAMETERS = 32_766;
const MAX_PUT_ROWS = Math.floor(MAX_PARAMETERS / PUT_COLUMNS);

/** The put statement for `rows` items, its parameters row after row. */
function putSql(rows: number): string {
  const values = Array.from({ length: rows }, (_, r) => {
    const at = r * PUT_COLUMNS;
    return `(${Array.from({ length: PUT_COLUMNS }, (_, c) => `?${at + c + 1}`).join(", ")})`;
  });
  return `${PUT_HEAD}\n     VALUES ${values.join(", ")}\n     ${PUT_TAIL}`;
}

const SINGLE_PUT_SQL = putSql(1);

/**
 * The one statement of a put. The index, tag and list rows follow by the
 * schema's triggers, within this same statement, so the put is atomic with
 * them. Fails on a mismatching id before anything is written.
 */
export function putStatement(id: string, entry: ItemEntry): Statement {
  const { current } = entry;
  if (current.id !== id) throw new AppError(`item id mismatch: ${id} != ${current.id}`);
  const m = mirroredColumns(current);
  return {
    sql: SINGLE_PUT_SQL,
    params: [
      id,
      m.type,
      m.deleted,
      m.updatedAt,
      m.parentId,
      JSON.stringify(current),
      entry.base ? entry.base.rev : null,
      entry.base ? JSON.stringify(entry.base.item) : null,
      entry.pending ? JSON.stringify(entry.pending) : null,
      m.trashedAt,
      m.pinnedAt,
    ],
  };
}

/**
 * The same statements with every run of consecutive puts joined into one
 * statement of many rows, which stores exactly what the puts one after the
 * other would (a later put of the same id updates the row the earlier one
 * wrote). Worth it beyond the saved statements: a statement that fires
 * triggers makes the full-text index write out its pending rows first, so
 * one put per statement meant one small index segment, and its merging, per
 * note.
 */
export function joinPuts(statements: readonly Statement[]): Statement[] {
  const out: Statement[] = [];
  let run: Statement[] = [];
  const endRun = () => {
    if (run.length === 1) out.push(run[0]!);
    else if (run.length > 1) out.push({ sql: putSql(run.length), params: run.flatMap((s) => s.params) });
    run = [];
  };
  for (const statement of statements) {
    if (statement.sql !== SINGLE_PUT_SQL) {
      endRun();
      out.push(statement);
      continue;
    }
    if (run.length === MAX_PUT_ROWS) endRun();
    run.push(statement);
  }
  endRun();
  return out;
}

/** Text carried by one batched put statement, about. */
const PUT_BATCH_CHARS = 4_000_000;

/**
 * `putEntry` for many entries, a few statements per batch rather than per
 * entry; for a later entry of the same id the last one counts.
 */
export async function putEntries(driver: SqlDriver, list: readonly { id: string; entry: ItemEntry }[]): Promise<void> {
  const last = new Map<string, ItemEntry>();
  for (const { id, entry } of list) {
    if (entry.current.id !== id) throw new AppError(`item id mismatch: ${id} != ${entry.current.id}`);
    last.set(id, entry);
  }
  let batch: { id: string; entry: ItemEntry; row: unknown[] }[] = [];
  let chars = 0;
  for (const [id, entry] of last) {
    const m = mirroredColumns(entry.current);
    const row = [
      id,
      m.type,
      m.deleted,
      m.updatedAt,
      m.parentId,
      JSON.stringify(entry.current),
      entry.base ? entry.base.rev : null,
      entry.base ? JSON.stringify(entry.base.item) : null,
      entry.pending ? JSON.stringify(entry.pending) : null,
      m.trashedAt,
      m.pinnedAt,
    ];
    const size = (row[5] as string).length * 2 + ((row[7] as string | null)?.length ?? 0) + ((row[8] as string | null)?.length ?? 0);
    if (batch.length > 0 && chars + size > PUT_BATCH_CHARS) {
      await putBatch(driver, batch);
      batch = [];
      chars = 0;
    }
    batch.push({ id, entry, row });
    chars += size;
  }
  if (batch.length > 0) await putBatch(driver, batch);
}

async function putBatch(driver: SqlDriver, batch: { id: string; entry: ItemEntry; row: unknown[] }[]): Promise<void> {
  const column = (i: number) => `json_extract(value, '$[${i}]')`;
  const returned = await driver.execute(
    `INSERT INTO items (id, type, deleted, updated_at, parent_id, current, base_rev, base, pending, trashed_at, pinned_at)
     SELECT ${Array.from({ length: 11 }, (_, i) => column(i)).join(", ")} FROM json_each(?1) WHERE true
     ON CONFLICT (id) DO UPDATE SET
       type = excluded.type, deleted = excluded.deleted, updated_at = excluded.updated_at,
       parent_id = excluded.parent_id, current = excluded.current, base_rev = excluded.base_rev,
       base = excluded.base, pending = excluded.pending, trashed_at = excluded.trashed_at,
       pinned_at = excluded.pinned_at
     RETURNING id, rid`,
    [JSON.stringify(batch.map((b) => b.row))],
  );
  // The schema's triggers keep each note's index, tag and list rows in step
  // with its item row, inside this same statement.
  const stored = new Set(returned.map((r) => String(r.id)));
  for (const { id } of batch) if (!stored.has(id)) throw new AppError(`item was not stored: ${id}`);
}

// ---------------------------------------------------------------- lists and counts

/** Conditions on a notebook and a tag, shared by listing and search. */
function scopeConditions(scope: SearchScope, params: unknown[]): string[] {
  const conditions: string[] = [];
  if (scope.notebookId === null) conditions.push("i.parent_id IS NULL");
  else if (scope.notebookId !== undefined) {
    params.push(scope.notebookId);
    conditions.push(`i.parent_id = ?${params.length}`);
  }
  if (scope.tagId !== undefined) {
    params.push(scope.tagId);
    conditions.push(`EXISTS (SELECT 1 FROM note_tags t WHERE t.note_id = i.id AND t.tag_id = ?${params.length})`);
  }
  return conditions;
}

// From the summary table, which holds the same columns for every live note;
// aliased as i so the notebook and tag conditions read as they do elsewhere.
const LIST_COLUMNS = "i.id, i.parent_id, i.title, i.preview, i.tag_ids, i.created_at, i.updated_at, i.pinned_at, i.trashed_at";

export async function listNotes(driver: SqlDriver, options: ListNotesOptions = {}): Promise<NoteSummary[]> {
  const params: unknown[] = [];
  const conditions: string[] = [];
  if (!options.includeTrashed) conditions.push("i.trashed_at IS NULL");
  conditions.push(...scopeConditions(options, params));
  const where = conditions.length > 0 ? `WHERE ${conditions.join(" AND ")}` : "";
  let sql = `SELECT ${LIST_COLUMNS} FROM note_list i ${where}
    ORDER BY i.pinned_at IS NULL, i.updated_at DESC, i.rid DESC`;
  if (options.limit !== undefined) {
    params.push(options.limit);
    sql += ` LIMIT ?${params.length}`;
  }
  return (await driver.execute(sql, params)).map(summaryOf);
}

// A key's columns under short names, which keep a long answer small.
const KEY_COLUMNS = `i.id AS i, i.title AS t, CASE WHEN trim(coalesce(i.title, '')) = '' THEN i.preview END AS v,
       i.created_at AS c, i.updated_at AS u, i.pinned_at AS p`;

const keyOf = (row: Row): NoteKey => ({
  id: String(row.i),
  title: text(row.t) ?? "",
  preview: text(row.v) ?? "",
  createdAt: num(row.c) ?? 0,
  updatedAt: num(row.u) ?? 0,
  pinnedAt: num(row.p),
});

/** A list's conditions on the summary table (aliased i), their values appended to `params`. */
function listConditions(options: Omit<ListNotesOptions, "limit">, params: unknown[]): string[] {
  const conditions: string[] = [];
  if (!options.includeTrashed) conditions.push("i.trashed_at IS NULL");
  conditions.push(...scopeConditions(options, params));
  return conditions;
}

const whereOf = (conditions: string[]) => (conditions.length > 0 ? `WHERE ${conditions.join(" AND ")}` : "");

/** A list's notes as keys alone, in the same order. */
export async function listNoteKeys(driver: SqlDriver, options: Omit<ListNotesOptions, "limit"> = {}): Promise<NoteKey[]> {
  const params: unknown[] = [];
  const where = whereOf(listConditions(options, params));
  const rows = await driver.execute(
    `SELECT ${KEY_COLUMNS} FROM note_list i ${where} ORDER BY i.pinned_at IS NULL, i.updated_at DESC, i.rid DESC`,
    params,
  );
  return rows.map(keyOf);
}

/** `listNoteKeys` with each key's row number, and the change number it was read at. */
export async function listNoteKeysAt(driver: SqlDriver, options: Omit<ListNotesOptions, "limit"> = {}): Promise<KeysAt> {
  const [top] = await driver.execute("SELECT coalesce(max(seq), 0) AS s FROM note_list_log");
  const params: unknown[] = [];
  const where = whereOf(listConditions(options, params));
  const rows = await driver.execute(
    `SELECT i.rid AS r, ${KEY_COLUMNS} FROM note_list i ${where} ORDER BY i.pinned_at IS NULL, i.updated_at DESC, i.rid DESC`,
    params,
  );
  return { seq: Number(top?.s ?? 0), keys: rows.map((row) => ({ ...keyOf(row), rid: Number(row.r) })) };
}

/**
 * The list rows changed since a change number, each with its key and its
 * summary when the list holds it now (a list drawing the changed rows then
 * need not ask for them again). One statement: the first row carries the change number
 * even when nothing changed.
 */
export async function noteKeyChanges(driver: SqlDriver, options: Omit<ListNotesOptions, "limit">, since: number): Promise<KeyChanges> {
  const params: unknown[] = [since];
  const on = ["i.rid = l.rid", ...listConditions(options, params)].join(" AND ");
  const rows = await driver.execute(
    `WITH m AS (SELECT coalesce(max(seq), 0) AS top FROM note_list_log)
     SELECT m.top, l.rid AS lr, i.rid AS r, ${KEY_COLUMNS}, ${LIST_COLUMNS}
     FROM m LEFT JOIN (note_list_log l LEFT JOIN note_list i ON ${on}) ON l.seq > ?1
     ORDER BY l.seq`,
    params,
  );
  const changed: KeyChanges["changed"] = [];
  for (const row of rows) {
    if (row.lr === null || row.lr === undefined) continue;
    const rid = Number(row.lr);
    const listed = row.r !== null && row.r !== undefined;
    changed.push({ rid, key: listed ? { ...keyOf(row), rid } : null, summary: listed ? summaryOf(row) : null });
  }
  return { seq: Number(rows[0]?.top ?? 0), changed };
}

/** The list rows of the live notes among `ids`, in no particular order; other ids are left out. */
export async function noteSummaries(driver: SqlDriver, ids: readonly string[]): Promise<NoteSummary[]> {
  if (ids.length === 0) return [];
  const rows = await driver.execute(
    `SELECT ${LIST_COLUMNS} FROM note_list i
     WHERE i.rid IN (SELECT rid FROM items WHERE id IN (SELECT value FROM json_each(?1)))`,
    [JSON.stringify(ids)],
  );
  return rows.map(summaryOf);
}

// Tag rows exist only for live notes, so leaving out the few trashed ones is
// enough; joining every tag row to its item would read each note's whole row,
// since trashed_at comes after the large current column.
export async function counts(driver: SqlDriver): Promise<Counts> {
  const rows = await driver.execute(
    `SELECT 'notebook' AS kind, parent_id AS key, count(*) AS n FROM items
       WHERE type = 'note' AND deleted = 0 AND trashed_at IS NULL GROUP BY parent_id
     UNION ALL
     SELECT 'tag', tag_id, count(*) FROM note_tags
       WHERE note_id NOT IN (SELECT id FROM items WHERE trashed_at IS NOT NULL) GROUP BY tag_id
     UNION ALL
     SELECT 'trash', NULL, count(*) FROM items WHERE trashed_at IS NOT NULL`,
  );
  const result: Counts = { total: 0, byNotebook: new Map(), byTag: new Map(), trash: 0 };
  for (const row of rows) {
    const n = Number(row.n);
    const key = text(row.key);
    if (row.kind === "notebook") {
      result.total += n;
      if (key !== null) result.byNotebook.set(key, n);
    } else if (row.kind === "tag" && key !== null) {
      result.byTag.set(key, n);
    } else if (row.kind === "trash") {
      result.trash = n;
    }
  }
  return result;
}

// ---------------------------------------------------------------- search

/**
 * Ranked best first with the title weighing ten times the body, ties in
 * row order, in one statement. The ranking step computes nothing but each
 * match's score and keeps only the best `limit` (the index's own ranked
 * scan would sort every match with its positions); the snippets are then
 * cut for those rows alone, in a second pass over the matches that stops at
 * nothing else. A note without a scope needs no list row to be ranked: only
 * the few notes in the trash are left out, by their row numbers.
 *
 * The index holds the folded body, so each hit also brings the stretch of
 * the stored body that `restoreSnippet` would copy its letters from, where
 * that stretch holds a folded letter: the first of the snippet's
 * marker-free forms (as is, without a leading cut mark, without a trailing
 * one, without both) found in the folded body, taken from the stored body
 * at that place. Folding keeps every letter's length, so the indexed text
 * stands in for the folded body, and a snippet without е or Е has nothing
 * to put back.
 */
export async function searchNotes(
  driver: SqlDriver,
  terms: readonly string[],
  limit: number,
  scope: SearchScope,
): Promise<SearchHit[]> {
  const params: unknown[] = [matchExpression(terms)];
  const scoped = scopeConditions(scope, params);
  params.push(limit);
  const ranked =
    scoped.length === 0
      ? `SELECT notes_fts.rowid AS rid, bm25(notes_fts, 10.0, 1.0) AS score FROM notes_fts
         WHERE notes_fts MATCH ?1 AND notes_fts.rowid NOT IN (SELECT rid FROM note_list WHERE trashed_at IS NOT NULL)`
      : `SELECT i.rid, bm25(notes_fts, 10.0, 1.0) AS score FROM notes_fts CROSS JOIN note_list i ON i.rid = notes_fts.rowid
         WHERE notes_fts MATCH ?1 AND i.trashed_at IS NULL AND ${scoped.join(" AND ")}`;
  const at = (candidate: string) =>
    `CASE WHEN ${candidate} IS NOT NULL AND instr(folded, ${candidate}) > 0
       THEN substr(body, instr(folded, ${candidate}), length(${candidate})) END`;
  // Each step materialised, so every snippet is cut and every body read once.
  const rows = await driver.execute(
    `WITH top AS MATERIALIZED (${ranked} ORDER BY score, rid LIMIT ?${params.length}),
     hit AS MATERIALIZED (
       SELECT top.rid, top.score, snippet(notes_fts, 1, char(1), char(2), '${CUT}', 12) AS snippet
       FROM notes_fts CROSS JOIN top ON top.rid = notes_fts.rowid
       WHERE notes_fts MATCH ?1),
     p AS MATERIALIZED (
       SELECT rid, replace(replace(snippet, char(1), ''), char(2), '') AS plain FROM hit),
     t AS MATERIALIZED (
       SELECT p.rid, p.plain, f.body AS folded, coalesce(json_extract(i.current, '$.body'), '') AS body,
         substr(p.plain, 1, 1) = '${CUT}' AS lead, substr(p.plain, -1) = '${CUT}' AS trail
       FROM p CROSS JOIN items i ON i.rid = p.rid CROSS JOIN notes_fts f ON f.rowid = p.rid
       WHERE p.plain GLOB '*[еЕ]*'),
     c AS MATERIALIZED (
       SELECT rid, body, folded, plain AS c1,
         CASE WHEN lead THEN substr(plain, 2) END AS c2,
         CASE WHEN trail THEN substr(plain, 1, length(plain) - 1) END AS c3,
         CASE WHEN lead AND trail AND length(plain) > 1 THEN substr(plain, 2, length(plain) - 2) END AS c4
       FROM t),
     e AS MATERIALIZED (SELECT rid, coalesce(${at("c1")}, ${at("c2")}, ${at("c3")}, ${at("c4")}) AS excerpt FROM c)
     SELECT ${LIST_COLUMNS}, hit.snippet, e.excerpt
     FROM hit CROSS JOIN note_list i ON i.rid = hit.rid LEFT JOIN e ON e.rid = hit.rid AND e.excerpt GLOB '*[ёЁ]*'
     ORDER BY hit.score, hit.rid`,
    params,
  );
  return rows.map((row) => {
    const snippet = text(row.snippet) ?? "";
    const excerpt = text(row.excerpt);
    return { note: summaryOf(row), snippet: stripMarkdown(excerpt === null ? snippet : restoreSnippet(snippet, excerpt)) };
  });
}

// ---------------------------------------------------------------- kv and revisions

export async function getKv(driver: SqlDriver, key: string): Promise<string | null> {
  const [row] = await driver.execute("SELECT value FROM kv WHERE key = ?1", [key]);
  return row ? text(row.value) : null;
}

export function setKvStatement(key: string, value: string | null): Statement {
  if (value === null) return { sql: "DELETE FROM kv WHERE key = ?1", params: [key] };
  return {
    sql: "INSERT INTO kv (key, value) VALUES (?1, ?2) ON CONFLICT (key) DO UPDATE SET value = excluded.value",
    params: [key, value],
  };
}

export async function setKv(driver: SqlDriver, key: string, value: string | null): Promise<void> {
  const { sql, params } = setKvStatement(key, value);
  await driver.execute(sql, params);
}

export function addRevisionStatement(noteId: string, savedAt: number, note: NoteItem): Statement {
  return { sql: "INSERT INTO revisions (note_id, saved_at, note) VALUES (?1, ?2, ?3)", params: [noteId, savedAt, JSON.stringify(note)] };
}

export async function listRevisions(driver: SqlDriver, noteId: string): Promise<Revision[]> {
  const rows = await driver.execute("SELECT note_id, saved_at, note FROM revisions WHERE note_id = ?1 ORDER BY seq", [noteId]);
  return rows.map((row) => {
    const note = readItem(row.note);
    if (note.type !== "note") throw new CorruptDataError("revision is not a note");
    return { noteId: String(row.note_id), savedAt: Number(row.saved_at), note };
  });
}

export async function lastRevisionAt(driver: SqlDriver, noteId: string): Promise<number | null> {
  const [row] = await driver.execute("SELECT max(saved_at) AS last FROM revisions WHERE note_id = ?1", [noteId]);
  return num(row?.last);
}
