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

export const MIGRATIONS: readonly (readonly string[])[] = [STEP_1, STEP_2];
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
