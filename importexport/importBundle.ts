// Writes an import bundle into a notebook of its own: the attachment blobs
// first, then every notebook, tag, attachment and note in one transaction,
// so a failure or a cancel leaves no half notebook behind. A bundle that
// comes in parts is written part by part inside that one transaction.
import type { KeySet } from "../core/keys/keySet";
import { sealBlob } from "../core/keys/seal";
import {
  type Item,
  type NoteItem,
  type ResourceItem,
  type TagItem,
  makeNote,
  makeNotebook,
  makeResource,
  makeTag,
  newUuid,
} from "../core/store/item";
import type { NotesRepo } from "../core/store/notesRepo";
import type { RandomBytes } from "../core/store/random";
import { insertItem } from "../core/store/writeSteps";
import { type BundleParts, type ImportBundle, isBundle } from "./bundle";
import { breakNotebookCycles } from "./values";

export const SKIP_ATTACHMENT_BYTES = 52_428_800;
export const SYNC_ATTACHMENT_BYTES = 10_485_760;

export interface ImportResult {
  notes: number;
  /** The bundle's notebooks plus the one made for the import. */
  notebooks: number;
  attachments: number;
  /** Tags that did not exist before. */
  tags: number;
  warnings: string[];
  title: string;
}

export interface ImportWriteOptions {
  now?: () => number;
  random?: RandomBytes;
  /** Checked between steps; once aborted, nothing more is written and the transaction rolls back. */
  signal?: AbortSignal;
  /** Attachments sealed so far of all of them. */
  progress?: (done: number, total: number) => void;
}

/** Replaces ":/" + key with ":/" + new id, trying the longest keys first. */
export function rewriteReferences(
  body: string,
  ids: { readonly size: number; get(key: string): string | undefined },
  lengths: readonly number[],
): string {
  if (ids.size === 0 || !body.includes(":/")) return body;
  const out: string[] = [];
  let from = 0;
  let at = body.indexOf(":/");
  while (at >= 0) {
    const start = at + 2;
    let replaced = false;
    for (const length of lengths) {
      if (start + length > body.length) continue;
      const id = ids.get(body.substr(start, length));
      if (id === undefined) continue;
      out.push(body.slice(from, start), id);
      from = start + length;
      replaced = true;
      break;
    }
    at = body.indexOf(":/", replaced ? from : start);
  }
  out.push(body.slice(from));
  return out.join("");
}

const YIELD_EVERY = 100;

function yieldToPage(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

/** The system's cryptographic source, drawn in the largest pieces it allows. */
function webRandomBytes(length: number): Uint8Array {
  const out = new Uint8Array(length);
  for (let at = 0; at < length; at += 65_536) globalThis.crypto.getRandomValues(out.subarray(at, Math.min(length, at + 65_536)));
  return out;
}

function isTime(value: number | undefined): value is number {
  return typeof value === "number" && Number.isFinite(value);
}

function checkAborted(signal: AbortSignal | undefined): void {
  if (signal?.aborted) throw signal.reason instanceof Error ? signal.reason : new DOMException("import cancelled", "AbortError");
}

const MAX_BLOB_WRITES = 4;
const MAX_BLOB_WRITE_BYTES = 64 << 20;

/**
 * Blob stores running side by side, up to a count and a size in flight.
 * A blob already stored, or already being stored by this import (the same
 * content has the same id), is not written again. The first failure is kept
 * and ends the waiting; no new write starts after it.
 */
class BlobWrites {
  private readonly running = new Set<Promise<void>>();
  private readonly started = new Set<string>();
  private bytes = 0;
  private failure: { error: unknown } | null = null;

  constructor(private readonly repo: NotesRepo) {}

  async add(blobId: string, sealed: Uint8Array): Promise<void> {
    this.throwFailure();
    if (this.started.has(blobId)) return;
    this.started.add(blobId);
    while (this.running.size > 0 && (this.running.size >= MAX_BLOB_WRITES || this.bytes + sealed.length > MAX_BLOB_WRITE_BYTES)) {
      await Promise.race(this.running);
      this.throwFailure();
    }
    this.bytes += sealed.length;
    const write: Promise<void> = this.store(blobId, sealed).finally(() => {
      this.bytes -= sealed.length;
      this.running.delete(write);
    });
    this.running.add(write);
  }

  private async store(blobId: string, sealed: Uint8Array): Promise<void> {
    try {
      if (!(await this.repo.blobs.has(blobId))) await this.repo.blobs.put(blobId, sealed);
    } catch (error) {
      this.failure ??= { error };
    }
  }

  async settle(): Promise<void> {
    while (this.running.size > 0) await Promise.all(this.running);
  }

  throwFailure(): void {
    if (this.failure) throw this.failure.error;
  }
}

/** The keys a body may name: notes (the first of a key wins) and resources (which win over notes). */
class ReferenceKeys {
  private readonly notes = new Map<string, string>();
  private readonly resources = new Map<string, string>();
  private readonly keyLengths = new Set<number>();
  private sorted: number[] = [];

  addNote(key: string, id: string): void {
    if (!this.notes.has(key)) this.notes.set(key, id);
    this.addLength(key.length);
  }
  addResource(key: string, id: string): void {
    this.resources.set(key, id);
    this.addLength(key.length);
  }
  get size(): number {
    return this.notes.size + this.resources.size;
  }
  get(key: string): string | undefined {
    return this.resources.get(key) ?? this.notes.get(key);
  }
  /** Key lengths, longest first. */
  get lengths(): readonly number[] {
    return this.sorted;
  }
  private addLength(length: number): void {
    if (length === 0 || this.keyLengths.has(length)) return;
    this.keyLengths.add(length);
    this.sorted = [...this.keyLengths].sort((a, b) => b - a);
  }
}

/** Notes re-read at a time when their references are rewritten at the end. */
const REWRITE_BATCH = 200;

/**
 * Writes a bundle, or a bundle handed over in parts, into a notebook of its
 * own in one transaction. A part is written as it comes and then let go, so
 * memory holds one part however large the import: the attachments of the
 * first part are stored before the transaction begins, later ones while it
 * runs, all before it commits. A failure, a cancel or a reader
 * error in any part rolls every row back; stored blobs are left for the
 * blob clean-up.
 */
export async function importBundle(
  repo: NotesRepo,
  source: ImportBundle | BundleParts,
  title: string,
  options: ImportWriteOptions = {},
): Promise<ImportResult> {
  const now = options.now ?? (() => Date.now());
  const random = options.random;
  const make = () => ({ now: now(), random });
  const keys: KeySet = repo.keys;
  const whole = isBundle(source);
  const parts: AsyncIterator<ImportBundle> = whole ? singlePart(source) : source[Symbol.asyncIterator]();
  const readerWarnings: string[] = [];
  const warnings: string[] = [];
  const held: string[] = [];
  const writes = new BlobWrites(repo);
  const refs = new ReferenceKeys();
  let notes = 0;
  let notebookCount = 0;
  let attachments = 0;
  let newTags = 0;

  /** Seals and stores a part's attachments; answers their items, not yet written. */
  const storeAttachments = async (part: ImportBundle): Promise<ResourceItem[]> => {
    const items: ResourceItem[] = [];
    let done = 0;
    try {
      for (const res of part.resources) {
        checkAborted(options.signal);
        if (whole) options.progress?.(done++, part.resources.length);
        if (res.data.length > SKIP_ATTACHMENT_BYTES) {
          warnings.push(`attachment too large, skipped: ${res.filename}`);
          continue;
        }
        if (res.data.length > SYNC_ATTACHMENT_BYTES) {
          warnings.push(`attachment over ${SYNC_ATTACHMENT_BYTES} bytes stays on this device only (not synced): ${res.filename}`);
        }
        // Stores run side by side: each waits mostly for the disk to confirm
        // its file, so one after the other an import spent most of its time there.
        const { blobId, sealed } = sealBlob(keys, res.data, random);
        repo.markInFlight(blobId);
        held.push(blobId);
        await writes.add(blobId, sealed);
        const item = makeResource({ blobId, size: res.data.length, mime: res.mime, filename: res.filename }, make());
        items.push(item);
        refs.addResource(res.key, item.id);
      }
    } finally {
      // A bundle's blobs are all stored before its transaction begins. A
      // part's go on being stored while its rows are written: they need only
      // be there before the commit, and the writes in flight are bounded.
      if (whole) await writes.settle();
    }
    writes.throwFailure();
    if (whole) options.progress?.(part.resources.length, part.resources.length);
    checkAborted(options.signal);
    return items;
  };

  try {
    let next = await parts.next();
    let firstAttachments = next.done ? [] : await storeAttachments(next.value);

    return await repo.store.transact(async (tx) => {
      // Notebooks, parents before children.
      const root = makeNotebook({ title, parentId: null }, make());
      await insertItem(tx, root);
      const notebookIds = new Map<string, string>();
      const written = new Set<string>();

      // Tags: matched by name regardless of case, new ones counted.
      const existing = await tx.listCurrent("tag");
      const byName = new Map<string, TagItem>();
      for (const tag of existing) {
        const k = tag.name.toLowerCase();
        if (!byName.has(k)) byName.set(k, tag);
      }
      const tagIds = new Map<string, string>();
      /** Notes whose references wait for the last part. */
      const later: string[] = [];

      const writePart = async (part: ImportBundle, resources: ResourceItem[]): Promise<void> => {
        readerWarnings.push(...part.warnings);
        // A part may name the notebooks of earlier parts as parents.
        const notebooks = part.notebooks.map((nb) => ({ ...nb }));
        breakNotebookCycles(notebooks, warnings, notebookIds);
        notebookCount += part.notebooks.length;
        for (const nb of notebooks) if (!notebookIds.has(nb.key)) notebookIds.set(nb.key, newUuid(random));
        const byKey = new Map(notebooks.map((nb) => [nb.key, nb]));
        const writeNotebook = async (key: string): Promise<void> => {
          if (written.has(key)) return;
          const nb = byKey.get(key);
          if (!nb) return;
          written.add(key);
          if (nb.parentKey !== null && byKey.has(nb.parentKey)) await writeNotebook(nb.parentKey);
          const parentId = nb.parentKey !== null ? (notebookIds.get(nb.parentKey) ?? root.id) : root.id;
          await insertItem(tx, makeNotebook({ title: nb.title, parentId }, { ...make(), id: notebookIds.get(key) as string }));
        };
        for (const nb of notebooks) {
          checkAborted(options.signal);
          await writeNotebook(nb.key);
        }

        for (const tag of part.tags) {
          const name = tag.name.trim();
          if (name === "") continue;
          let found = byName.get(name.toLowerCase());
          if (!found) {
            found = makeTag({ name }, make());
            await insertItem(tx, found);
            byName.set(name.toLowerCase(), found);
            newTags += 1;
          }
          if (!tagIds.has(tag.key)) tagIds.set(tag.key, found.id);
        }

        // Note ids in advance, so a body can name a note of its own part.
        // One draw for all ids: libsodium's source fetches a few bytes per
        // call into its module, which for ten thousand ids costs a second of the page.
        const pool = (random ?? webRandomBytes)(16 * part.notes.length);
        const noteIds = part.notes.map((_, i) => newUuid(() => pool.subarray(16 * i, 16 * i + 16)));
        part.notes.forEach((n, i) => refs.addNote(n.key, noteIds[i] as string));

        for (const item of resources) await insertItem(tx, item);
        attachments += resources.length;
        for (let i = 0; i < part.notes.length; i++) {
          if (i % YIELD_EVERY === 0 && i > 0) {
            // Writes queue up without waiting for the host, so without a break
            // hundreds of notes would be prepared in one task of the page.
            await yieldToPage();
            checkAborted(options.signal);
          }
          const n = part.notes[i]!;
          const id = noteIds[i] as string;
          const waits = !whole && n.refersAhead === true;
          if (waits) later.push(id);
          const note: NoteItem = makeNote(
            {
              title: n.title,
              body: waits ? n.body : rewriteReferences(n.body, refs, refs.lengths),
              notebookId: n.notebookKey !== null ? (notebookIds.get(n.notebookKey) ?? root.id) : root.id,
              tagIds: n.tagKeys.flatMap((k) => {
                const tagId = tagIds.get(k);
                return tagId === undefined ? [] : [tagId];
              }),
            },
            { ...make(), id },
          );
          if (isTime(n.createdAt)) note.createdAt = n.createdAt;
          if (isTime(n.updatedAt)) note.updatedAt = n.updatedAt;
          await insertItem(tx, note as Item);
        }
        notes += part.notes.length;
      };

      while (!next.done) {
        await writePart(next.value, firstAttachments);
        firstAttachments = [];
        checkAborted(options.signal);
        writes.throwFailure();
        next = await parts.next();
        if (!next.done) firstAttachments = await storeAttachments(next.value);
      }

      await writes.settle();
      writes.throwFailure();

      // Every key is known now: the bodies that waited for them are rewritten in place.
      for (let at = 0; at < later.length; at += REWRITE_BATCH) {
        checkAborted(options.signal);
        const entries = await tx.getMany(later.slice(at, at + REWRITE_BATCH));
        for (const [id, entry] of entries) {
          const note = entry.current as NoteItem;
          const body = rewriteReferences(note.body, refs, refs.lengths);
          if (body !== note.body) await tx.put(id, { ...entry, current: { ...note, body } as Item });
        }
      }
      checkAborted(options.signal);
      return {
        notes,
        notebooks: notebookCount + 1,
        attachments,
        tags: newTags,
        warnings: [...readerWarnings, ...warnings],
        title,
      };
    });
  } finally {
    // A reader still running is stopped; a failed part stops the rest.
    // Nothing of the import may still be writing once it has ended, however.
    await parts.return?.(undefined).catch(() => undefined);
    await writes.settle();
    for (const id of held) repo.releaseInFlight(id);
  }
}

async function* singlePart(bundle: ImportBundle): AsyncGenerator<ImportBundle> {
  yield bundle;
}
