// The page's tables. Step k brings user_version k-1 to k; a database is only
// ever moved forward, one step per transaction, so a failed step leaves the
// version it started from.
import { AppError } from "../errors";
import type { SqlDriver } from "./types";

const STEP_1 = [
  `CREATE TABLE items (
     rid INTEGER PRIMARY KEY,
     id TEXT NOT NULL UNIQUE,
     type TEXT NOT NULL,
     deleted INTEGER NOT NULL,
     updated_at INTEGER NOT NULL,
     parent_id TEXT,
     current TEXT NOT NULL,
     base_rev INTEGER,
     base TEXT,
     pending TEXT
   )`,
  "CREATE INDEX items_type ON items (type, deleted, parent_id)",
  "CREATE INDEX items_pending ON items (pending) WHERE pending IS NOT NULL",
  `CREATE TABLE note_tags (
     note_id TEXT NOT NULL,
     tag_id TEXT NOT NULL,
     PRIMARY KEY (note_id, tag_id)
   )`,
  "CREATE INDEX note_tags_tag ON note_tags (tag_id)",
  `CREATE TABLE revisions (
     seq INTEGER PRIMARY KEY AUTOINCREMENT,
     note_id TEXT NOT NULL,
     saved_at INTEGER NOT NULL,
     note TEXT NOT NULL
   )`,
  "CREATE INDEX revisions_note ON revisions (note_id, seq)",
  "CREATE TABLE kv (key TEXT PRIMARY KEY NOT NULL, value TEXT)",
  "CREATE VIRTUAL TABLE notes_fts USING fts5(title, body, tokenize = 'unicode61 remove_diacritics 2')",
];

// The new columns mirror current the way put writes them: only numbers, only
// on live items, and pinned_at on notes alone (on a notebook pinnedAt is a
// field of some newer client, not a pin).
const STEP_2 = [
  "ALTER TABLE items ADD COLUMN trashed_at INTEGER",
  "ALTER TABLE items ADD COLUMN pinned_at INTEGER",
  `UPDATE items SET
     trashed_at = CASE WHEN json_type(current, '$.trashedAt') IN ('integer', 'real')
                       THEN json_extract(current, '$.trashedAt') END,
     pinned_at = CASE WHEN type = 'note' AND json_type(current, '$.pinnedAt') IN ('integer', 'real')
                      THEN json_extract(current, '$.pinnedAt') END
   WHERE deleted = 0 AND type IN ('note', 'notebook')`,
  "CREATE INDEX items_list ON items (type, deleted, trashed_at, parent_id, updated_at)",
  "CREATE INDEX items_trashed ON items (trashed_at) WHERE trashed_at IS NOT NULL",
];

// The database keeps the full-text row and the tag rows of a note in step with
// the item row itself, so a put is one statement (one call to the host)
// instead of three or four. The text is folded as search terms are (ё to е). A row
// whose current does not parse gets no index rows rather than failing the
// write; reading it reports the damage. An update that leaves current,
// type and deleted as they were (sync bookkeeping) leaves the index alone.
const LIVE_NOTE = "NEW.type = 'note' AND NEW.deleted = 0 AND json_valid(NEW.current)";
const fold = (path: string) =>
  `replace(replace(json_extract(NEW.current, '${path}'), 'ё', 'е'), 'Ё', 'Е')`;
const INDEX_NEW = [
  `INSERT OR REPLACE INTO notes_fts (rowid, title, body)
     SELECT NEW.rid, ${fold("$.title")}, ${fold("$.body")} WHERE ${LIVE_NOTE};`,
  `INSERT OR IGNORE INTO note_tags (note_id, tag_id)
     SELECT NEW.id, value FROM json_each(NEW.current, '$.tagIds') WHERE ${LIVE_NOTE};`,
].join("\n");
const UNINDEX_OLD = `DELETE FROM notes_fts WHERE rowid = OLD.rid;
   DELETE FROM note_tags WHERE note_id = OLD.id;`;

const STEP_3 = [
  `CREATE TRIGGER items_index_insert AFTER INSERT ON items BEGIN
     ${INDEX_NEW}
   END`,
  `CREATE TRIGGER items_index_update AFTER UPDATE OF id, type, deleted, current ON items
   WHEN OLD.current IS NOT NEW.current OR OLD.type IS NOT NEW.type OR OLD.deleted IS NOT NEW.deleted
     OR OLD.id IS NOT NEW.id
   BEGIN
     ${UNINDEX_OLD}
     ${INDEX_NEW}
   END`,
  `CREATE TRIGGER items_index_delete AFTER DELETE ON items BEGIN
     ${UNINDEX_OLD}
   END`,
];

// A narrow table of what a notes list shows, one row per live note, kept by
// the database beside each item row: listing then reads a few hundred bytes
// a note instead of its whole JSON, and its order comes from an index, so
// the first rows of a list need not wait for the rest. Its columns are taken
// exactly as a list took them from the item row.
const SUMMARY_NEW = `INSERT OR REPLACE INTO note_list
     (rid, id, parent_id, title, preview, tag_ids, created_at, updated_at, pinned_at, trashed_at)
   SELECT NEW.rid, NEW.id, NEW.parent_id, json_extract(NEW.current, '$.title'),
     substr(json_extract(NEW.current, '$.body'), 1, 200), json_extract(NEW.current, '$.tagIds'),
     json_extract(NEW.current, '$.createdAt'), NEW.updated_at, NEW.pinned_at, NEW.trashed_at
   WHERE ${LIVE_NOTE};`;

const STEP_4 = [
  `CREATE TABLE note_list (
     rid INTEGER PRIMARY KEY,
     id TEXT NOT NULL,
     parent_id TEXT,
     title TEXT,
     preview TEXT,
     tag_ids TEXT,
     created_at INTEGER,
     updated_at INTEGER NOT NULL,
     pinned_at INTEGER,
     trashed_at INTEGER
   )`,
  // The list's own order, so a first screen is read straight off the index.
  "CREATE INDEX note_list_order ON note_list (trashed_at, pinned_at IS NULL, updated_at DESC, rid DESC)",
  "CREATE INDEX note_list_parent ON note_list (parent_id, trashed_at)",
  `INSERT INTO note_list (rid, id, parent_id, title, preview, tag_ids, created_at, updated_at, pinned_at, trashed_at)
   SELECT rid, id, parent_id, json_extract(current, '$.title'), substr(json_extract(current, '$.body'), 1, 200),
     json_extract(current, '$.tagIds'), json_extract(current, '$.createdAt'), updated_at, pinned_at, trashed_at
   FROM items WHERE type = 'note' AND deleted = 0 AND json_valid(current)`,
  `CREATE TRIGGER items_list_insert AFTER INSERT ON items BEGIN
     ${SUMMARY_NEW}
   END`,
  `CREATE TRIGGER items_list_update
   AFTER UPDATE OF id, type, deleted, updated_at, parent_id, current, trashed_at, pinned_at ON items
   WHEN OLD.current IS NOT NEW.current OR OLD.type IS NOT NEW.type OR OLD.deleted IS NOT NEW.deleted
     OR OLD.id IS NOT NEW.id OR OLD.updated_at IS NOT NEW.updated_at OR OLD.parent_id IS NOT NEW.parent_id
     OR OLD.trashed_at IS NOT NEW.trashed_at OR OLD.pinned_at IS NOT NEW.pinned_at
   BEGIN
     DELETE FROM note_list WHERE rid = OLD.rid;
     ${SUMMARY_NEW}
   END`,
  `CREATE TRIGGER items_list_delete AFTER DELETE ON items BEGIN
     DELETE FROM note_list WHERE rid = OLD.rid;
   END`,
];

// Which list rows changed, and when: one row per list row ever written or
// removed, with a number that rises with every change. A list on screen then
// asks only for the rows changed since the number it last saw, instead of
// reading every key again after each edit. It holds no text of the notes, so
// a wipe may leave it (and the numbers keep rising across one).
// An upsert, since inside a trigger an OR REPLACE would give way to the
// conflict rule of the statement that fired it.
const logChange = (rid: string) =>
  `INSERT INTO note_list_log (rid, seq)
     VALUES (${rid}, coalesce((SELECT max(seq) FROM note_list_log), 0) + 1)
     ON CONFLICT (rid) DO UPDATE SET seq = excluded.seq;`;

const STEP_5 = [
  "CREATE TABLE note_list_log (rid INTEGER PRIMARY KEY, seq INTEGER NOT NULL)",
  "CREATE UNIQUE INDEX note_list_log_seq ON note_list_log (seq)",
  `CREATE TRIGGER note_list_logged_insert AFTER INSERT ON note_list BEGIN
     ${logChange("NEW.rid")}
   END`,
  `CREATE TRIGGER note_list_logged_delete AFTER DELETE ON note_list BEGIN
     ${logChange("OLD.rid")}
   END`,
  `CREATE TRIGGER note_list_logged_update AFTER UPDATE ON note_list BEGIN
     ${logChange("OLD.rid")}
     ${logChange("NEW.rid")}
   END`,
];

// The full-text index keeps no copy of the text it indexes: it reads a note's
// title and body, folded as above, from the item row through a view when a
// snippet needs them. The copy was a second 3 KB row per note, a quarter of
// what a put wrote. Such an index cannot read what it once indexed, so the
// triggers hand it the old text to remove: a note is taken out with the
// values it was put in with, which the row held until this change. They ask
// the index whether it holds the row at all (its docsize table has one row
// per indexed note), so a wipe can empty the index in one step first and
// then delete the items without touching it.
const folded = (current: string, path: string) =>
  `replace(replace(json_extract(${current}, '${path}'), 'ё', 'е'), 'Ё', 'Е')`;
const INDEXED = "EXISTS (SELECT 1 FROM notes_fts_docsize WHERE id = OLD.rid)";
const INDEX_NEW_6 = [
  `INSERT INTO notes_fts (rowid, title, body)
     SELECT NEW.rid, ${folded("NEW.current", "$.title")}, ${folded("NEW.current", "$.body")} WHERE ${LIVE_NOTE};`,
  `INSERT OR IGNORE INTO note_tags (note_id, tag_id)
     SELECT NEW.id, value FROM json_each(NEW.current, '$.tagIds') WHERE ${LIVE_NOTE};`,
].join("\n");
const UNINDEX_OLD_6 = `INSERT INTO notes_fts (notes_fts, rowid, title, body)
     SELECT 'delete', OLD.rid, ${folded("OLD.current", "$.title")}, ${folded("OLD.current", "$.body")} WHERE ${INDEXED};
   DELETE FROM note_tags WHERE note_id = OLD.id;`;

const STEP_6 = [
  "DROP TRIGGER items_index_insert",
  "DROP TRIGGER items_index_update",
  "DROP TRIGGER items_index_delete",
  "DROP TABLE notes_fts",
  `CREATE VIEW note_search_text AS
     SELECT rid, ${folded("current", "$.title")} AS title, ${folded("current", "$.body")} AS body
     FROM items WHERE type = 'note' AND deleted = 0 AND json_valid(current)`,
  `CREATE VIRTUAL TABLE notes_fts USING fts5(title, body, content = 'note_search_text', content_rowid = 'rid',
     tokenize = 'unicode61 remove_diacritics 2')`,
  "INSERT INTO notes_fts (notes_fts) VALUES ('rebuild')",
  `CREATE TRIGGER items_index_insert AFTER INSERT ON items BEGIN
     ${INDEX_NEW_6}
   END`,
  `CREATE TRIGGER items_index_update AFTER UPDATE OF id, type, deleted, current ON items
   WHEN OLD.current IS NOT NEW.current OR OLD.type IS NOT NEW.type OR OLD.deleted IS NOT NEW.deleted
     OR OLD.id IS NOT NEW.id
   BEGIN
     ${UNINDEX_OLD_6}
     ${INDEX_NEW_6}
   END`,
  `CREATE TRIGGER items_index_delete AFTER DELETE ON items BEGIN
     ${UNINDEX_OLD_6}
   END`,
];

export const MIGRATIONS: readonly (readonly string[])[] = [STEP_1, STEP_2, STEP_3, STEP_4, STEP_5, STEP_6];
export const SCHEMA_VERSION = MIGRATIONS.length;

export async function schemaVersion(driver: SqlDriver): Promise<number> {
  const [row] = await driver.execute("PRAGMA user_version");
  return Number(row?.user_version ?? 0);
}

/** Brings the schema up to date; refuses, untouched, one newer than this program. */
export async function migrate(driver: SqlDriver, steps: readonly (readonly string[])[] = MIGRATIONS): Promise<void> {
  const found = await schemaVersion(driver);
  if (found > steps.length) {
    throw new AppError(`database schema v${found} is newer than this app (v${steps.length})`);
  }
  for (let version = found + 1; version <= steps.length; version++) {
    await driver.execute("BEGIN IMMEDIATE");
    try {
      for (const statement of steps[version - 1]!) await driver.execute(statement);
      // A pragma takes no bound parameter; the version is our own number.
      await driver.execute(`PRAGMA user_version = ${version}`);
      await driver.execute("COMMIT");
    } catch (error) {
      await rollbackQuietly(driver);
      throw error;
    }
  }
}

/** The error that made us roll back is the one worth reporting. */
export async function rollbackQuietly(driver: SqlDriver): Promise<void> {
  try {
    await driver.execute("ROLLBACK");
  } catch {
    // no transaction left to roll back, or the connection is gone
  }
}
