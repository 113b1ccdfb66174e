// The page's store inside the encrypted database. It keeps no cache: every
// operation reads the database, one operation at a time in call order, so no
// statement of the page can ever land inside another operation's transaction.
import { AppError } from "../errors";
import type { Item, ItemOfType, ItemType, NoteItem } from "./item";
import * as q from "./queries";
import { migrate, rollbackQuietly } from "./schema";
import { queryTerms } from "./search";
import { Serial } from "./serial";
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
  SearchHit,
  SearchScope,
  SqlDriver,
  Statement,
} from "./types";

export const DEFAULT_SEARCH_LIMIT = 100;
const CACHE_KIB = 65_536;
const FRESH_PENDING = JSON.stringify({ changeId: null, sent: [] });

/** The reads and key-value calls that a store and a transaction both offer. */
abstract class StoreCalls {
  protected abstract run<T>(operation: (driver: SqlDriver) => Promise<T>): Promise<T>;

  get(id: string): Promise<ItemEntry | null> {
    return this.run((d) => q.getEntry(d, id));
  }
  /** When the item was last changed, without reading it; null when there is none or it is deleted. */
  updatedAt(id: string): Promise<number | null> {
    return this.run((d) => q.getUpdatedAt(d, id));
  }
  /** The entries of those ids that exist. */
  getMany(ids: readonly string[]): Promise<Map<string, ItemEntry>> {
    return this.run((d) => q.getEntries(d, ids));
  }
  /** The confirmed revision of those ids that have one. */
  baseRevs(ids: readonly string[]): Promise<Map<string, number>> {
    return this.run((d) => q.baseRevs(d, ids));
  }
  listCurrent<T extends ItemType>(type: T): Promise<ItemOfType<T>[]> {
    return this.run((d) => q.listCurrent(d, type));
  }
  listNotes(options?: ListNotesOptions): Promise<NoteSummary[]> {
    return this.run((d) => q.listNotes(d, options));
  }
  listTrashed(): Promise<Item[]> {
    return this.run((d) => q.listTrashed(d));
  }
  getCursor(): Promise<string | null> {
    return this.run((d) => q.getKv(d, "cursor"));
  }
  getKv(key: string): Promise<string | null> {
    return this.run((d) => q.getKv(d, key));
  }
  setKv(key: string, value: string | null): Promise<void> {
    return this.run((d) => q.setKv(d, key, value));
  }
}

// Writes of a transaction wait in the handle and travel to the host many to a
// call: a call costs more than a small statement, so a bulk import or a sync
// page would otherwise spend most of its time crossing the bridge.
const MAX_QUEUED_STATEMENTS = 500;
const MAX_QUEUED_CHARS = 1 << 20;

/** Runs statements in order, in one call when the driver takes batches. */
async function runInOrder(driver: SqlDriver, queued: Statement[]): Promise<void> {
  const statements = q.joinPuts(queued);
  if (statements.length === 0) return;
  if (statements.length === 1 || !driver.executeBatch) {
    for (const { sql, params } of statements) await driver.execute(sql, params);
    return;
  }
  await driver.executeBatch(statements);
}

/**
 * What a transaction function works with. Its operations run one at a time
 * too; once the transaction has ended, every call fails.
 *
 * Writes (put, setKv, setCursor, addRevision) are queued and sent before the
 * next read, when the queue is full, or with the COMMIT, so every read sees
 * every write before it. A write that fails when sent fails the operation
 * that sent it and every later one, and the transaction is rolled back with
 * that error even if the function carries on: what commits is always all of
 * the function's writes or none.
 */
export class TransactionHandle extends StoreCalls {
  private finished = false;
  private readonly serial = new Serial();
  private queue: Statement[] = [];
  private queuedChars = 0;
  private failure: { error: unknown } | null = null;

  constructor(private readonly driver: SqlDriver) {
    super();
  }

  protected run<T>(operation: (driver: SqlDriver) => Promise<T>): Promise<T> {
    if (this.finished) return Promise.reject(new AppError("transaction is already finished"));
    return this.serial.run(async () => {
      await this.sendQueued();
      return operation(this.driver);
    });
  }

  private write(build: () => Statement): Promise<void> {
    if (this.finished) return Promise.reject(new AppError("transaction is already finished"));
    return this.serial.run(async () => {
      if (this.failure) throw this.failure.error;
      const statement = build();
      this.queue.push(statement);
      this.queuedChars += statement.sql.length;
      for (const p of statement.params) if (typeof p === "string") this.queuedChars += p.length;
      if (this.queue.length >= MAX_QUEUED_STATEMENTS || this.queuedChars >= MAX_QUEUED_CHARS) await this.sendQueued();
    });
  }

  private async sendQueued(): Promise<void> {
    if (this.failure) throw this.failure.error;
    const statements = this.takeQueued();
    try {
      await runInOrder(this.driver, statements);
    } catch (error) {
      this.failure = { error };
      throw error;
    }
  }

  private takeQueued(): Statement[] {
    const statements = this.queue;
    this.queue = [];
    this.queuedChars = 0;
    return statements;
  }

  /**
   * Refuses new calls and waits for the ones already made. Answers the
   * writes still to send, or the failure that dooms the transaction.
   */
  async finish(): Promise<{ writes: Statement[] } | { failure: unknown }> {
    this.finished = true;
    await this.serial.idle();
    if (this.failure) return { failure: this.failure.error };
    return { writes: this.takeQueued() };
  }

  put(id: string, entry: ItemEntry): Promise<void> {
    return this.write(() => q.putStatement(id, entry));
  }
  override setKv(key: string, value: string | null): Promise<void> {
    return this.write(() => q.setKvStatement(key, value));
  }
  /** Many puts in a few statements; equal to putting them one after the other. */
  putMany(list: readonly { id: string; entry: ItemEntry }[]): Promise<void> {
    return this.run((d) => q.putEntries(d, list));
  }
  /** For an entry whose `current` is left as stored: base and pending only. */
  setSyncState(id: string, base: ItemEntry["base"], pending: PendingChange | null): Promise<void> {
    return this.run((d) => q.setSyncState(d, id, base, pending));
  }
  setSyncStates(updates: readonly { id: string; base: ItemEntry["base"]; pending: PendingChange | null }[]): Promise<void> {
    return this.run((d) => q.setSyncStates(d, updates));
  }
  setCursor(cursor: string | null): Promise<void> {
    return this.write(() => q.setKvStatement("cursor", cursor));
  }
  addRevision(noteId: string, savedAt: number, note: NoteItem): Promise<void> {
    return this.write(() => q.addRevisionStatement(noteId, savedAt, note));
  }
  lastRevisionAt(noteId: string): Promise<number | null> {
    return this.run((d) => q.lastRevisionAt(d, noteId));
  }
}

export class LocalStore extends StoreCalls {
  private readonly serial = new Serial();

  private constructor(private readonly driver: SqlDriver) {
    super();
  }

  /** The store, once its schema is up to date. */
  static async open(driver: SqlDriver): Promise<LocalStore> {
    // Every page read is decrypted; with the default 2 MB cache a list of all
    // notes decrypts most of the file again on each call. The setting lasts
    // for the connection, which the page opens once per start.
    await driver.execute(`PRAGMA cache_size = -${CACHE_KIB}`);
    await migrate(driver);
    return new LocalStore(driver);
  }

  protected run<T>(operation: (driver: SqlDriver) => Promise<T>): Promise<T> {
    return this.serial.run(() => operation(this.driver));
  }

  list(): Promise<{ id: string; entry: ItemEntry }[]> {
    return this.run((d) => q.listEntries(d));
  }
  listPendingIds(): Promise<string[]> {
    return this.run((d) => q.listPendingIds(d));
  }
  listRevisions(noteId: string): Promise<Revision[]> {
    return this.run((d) => q.listRevisions(d, noteId));
  }
  /** The notes `listNotes` gives, as keys alone, in its order. */
  listNoteKeys(options?: Omit<ListNotesOptions, "limit">): Promise<NoteKey[]> {
    return this.run((d) => q.listNoteKeys(d, options));
  }
  /** The same keys with their row numbers, and the change number they were read at. */
  listNoteKeysAt(options?: Omit<ListNotesOptions, "limit">): Promise<KeysAt> {
    return this.run((d) => q.listNoteKeysAt(d, options));
  }
  /** What became of a list's rows since a change number `listNoteKeysAt` or this gave. */
  noteKeyChanges(options: Omit<ListNotesOptions, "limit">, since: number): Promise<KeyChanges> {
    return this.run((d) => q.noteKeyChanges(d, options, since));
  }
  /** The list rows of those ids that are live notes. */
  noteSummaries(ids: readonly string[]): Promise<NoteSummary[]> {
    return this.run((d) => q.noteSummaries(d, ids));
  }
  counts(): Promise<Counts> {
    return this.run((d) => q.counts(d));
  }
  liveBlobIds(): Promise<Set<string>> {
    return this.run((d) => q.liveBlobIds(d));
  }

  /** Hits best first; a query with nothing searchable in it asks no one. */
  search(query: string, limit: number = DEFAULT_SEARCH_LIMIT, scope: SearchScope = {}): Promise<SearchHit[]> {
    const terms = queryTerms(query);
    if (terms.length === 0) return this.run(async () => []);
    return this.run((d) => q.searchNotes(d, terms, limit, scope));
  }

  /**
   * Runs `work` inside one transaction holding the store's turn throughout.
   * A store operation called from inside would wait for this very
   * transaction: use the handle.
   */
  transact<T>(work: (tx: TransactionHandle) => Promise<T>): Promise<T> {
    return this.run((d) => inTransaction(d, work));
  }

  /** Forgets everything known about the server; answers how many items are now pending. */
  resetSyncState(): Promise<number> {
    return this.run((d) =>
      inTransaction(d, async () => {
        await d.execute(
          "UPDATE items SET base_rev = NULL, base = NULL, pending = CASE WHEN deleted = 0 THEN ?1 END",
          [FRESH_PENDING],
        );
        // substr rather than LIKE: LIKE ignores case and treats _ as a wildcard.
        await d.execute(
          "DELETE FROM kv WHERE key IN ('cursor', 'blobs.pendingDelete') OR substr(key, 1, 4) = 'dbx:'",
        );
        const [row] = await d.execute("SELECT count(*) AS n FROM items WHERE pending IS NOT NULL");
        return Number(row?.n ?? 0);
      }),
    );
  }

  /** Removes every row and leaves nothing readable behind; the schema stays. */
  wipe(): Promise<void> {
    return this.run(async (d) => {
      await ignoreFailure(d.execute("PRAGMA secure_delete = ON"));
      await inTransaction(d, async () => {
        // One step empties the index, old segments and all; deleting the
        // notes from it one by one would read and tokenize each again only to
        // add delete markers beside segments that keep every word. The items'
        // triggers then find nothing left to take out.
        await d.execute("INSERT INTO notes_fts (notes_fts) VALUES ('delete-all')");
        for (const table of ["note_tags", "revisions", "kv", "items"]) await d.execute(`DELETE FROM ${table}`);
      });
      await ignoreFailure(d.execute("VACUUM"));
      // The write-ahead log keeps the size it grew to, and with it the old
      // pages the wipe and the vacuum wrote (the vacuum writes the whole
      // file through it); emptying it leaves none behind, and writes after a
      // wipe no longer go into a file of several hundred megabytes.
      await ignoreFailure(d.execute("PRAGMA wal_checkpoint(TRUNCATE)"));
    });
  }
}

async function inTransaction<T>(driver: SqlDriver, work: (tx: TransactionHandle) => Promise<T>): Promise<T> {
  await driver.execute("BEGIN IMMEDIATE");
  const handle = new TransactionHandle(driver);
  let result: T;
  try {
    result = await work(handle);
  } catch (error) {
    // Writes still queued were never sent; the rollback undoes the rest.
    await handle.finish();
    await rollbackQuietly(driver);
    throw error;
  }
  const ending = await handle.finish();
  if ("failure" in ending) {
    await rollbackQuietly(driver);
    throw ending.failure;
  }
  try {
    await runInOrder(driver, [...ending.writes, { sql: "COMMIT", params: [] }]);
  } catch (error) {
    // A failed write or COMMIT can leave the transaction open, and every
    // later BEGIN would fail on it.
    await rollbackQuietly(driver);
    throw error;
  }
  return result;
}

async function ignoreFailure(step: Promise<unknown>): Promise<void> {
  try {
    await step;
  } catch {
    // best effort by design
  }
}
