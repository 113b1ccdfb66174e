// Writes an import bundle into a notebook of its own: the attachment blobs
// first, then every notebook, tag, attachment and note in one transaction,
// so a failure or a cancel leaves no half notebook behind.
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
import type { ImportBundle } from "./bundle";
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
export function rewriteReferences(body: string, ids: ReadonlyMap<string, string>, lengths: readonly number[]): string {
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

export async function importBundle(
  repo: NotesRepo,
  bundle: ImportBundle,
  title: string,
  options: ImportWriteOptions = {},
): Promise<ImportResult> {
  const now = options.now ?? (() => Date.now());
  const random = options.random;
  const make = () => ({ now: now(), random });
  const keys: KeySet = repo.keys;
  const warnings = [...bundle.warnings];
  const held: string[] = [];
  try {
    // 1. Attachments: sealed and stored before the transaction, several
    // stores under way at once: each waits mostly for the disk to confirm
    // its file, so one after the other an import spent most of its time there.
    const resources: ResourceItem[] = [];
    const resourceIds = new Map<string, string>();
    const writes = new BlobWrites(repo);
    let done = 0;
    try {
      for (const res of bundle.resources) {
        checkAborted(options.signal);
        options.progress?.(done++, bundle.resources.length);
        if (res.data.length > SKIP_ATTACHMENT_BYTES) {
          warnings.push(`attachment too large, skipped: ${res.filename}`);
          continue;
        }
        if (res.data.length > SYNC_ATTACHMENT_BYTES) {
          warnings.push(`attachment over ${SYNC_ATTACHMENT_BYTES} bytes stays on this device only (not synced): ${res.filename}`);
        }
        const { blobId, sealed } = sealBlob(keys, res.data, random);
        repo.markInFlight(blobId);
        held.push(blobId);
        await writes.add(blobId, sealed);
        const item = makeResource({ blobId, size: res.data.length, mime: res.mime, filename: res.filename }, make());
        resources.push(item);
        resourceIds.set(res.key, item.id);
      }
    } finally {
      // Nothing of the import may still be writing once it has ended, however.
      await writes.settle();
    }
    writes.throwFailure();
    options.progress?.(bundle.resources.length, bundle.resources.length);
    checkAborted(options.signal);

    // 2. Note ids in advance; a resource key wins over a note key.
    // One draw for all ids: libsodium's source fetches a few bytes per call
    // into its module, which for ten thousand ids costs a second of the page.
    const pool = (random ?? webRandomBytes)(16 * bundle.notes.length);
    const noteIds = bundle.notes.map((_, i) => newUuid(() => pool.subarray(16 * i, 16 * i + 16)));
    const refs = new Map<string, string>();
    bundle.notes.forEach((n, i) => {
      if (!refs.has(n.key)) refs.set(n.key, noteIds[i] as string);
    });
    for (const [key, id] of resourceIds) refs.set(key, id);
    const lengths = [...new Set([...refs.keys()].map((k) => k.length))].filter((l) => l > 0).sort((a, b) => b - a);

    const notebooks = bundle.notebooks.map((nb) => ({ ...nb }));
    breakNotebookCycles(notebooks, warnings);

    return await repo.store.transact(async (tx) => {
      // 4. Notebooks, parents before children.
      const root = makeNotebook({ title, parentId: null }, make());
      await insertItem(tx, root);
      const notebookIds = new Map<string, string>();
      for (const nb of notebooks) if (!notebookIds.has(nb.key)) notebookIds.set(nb.key, newUuid(random));
      const written = new Set<string>();
      const byKey = new Map(notebooks.map((nb) => [nb.key, nb]));
      const writeNotebook = async (key: string): Promise<void> => {
        if (written.has(key)) return;
        written.add(key);
        const nb = byKey.get(key);
        if (!nb) return;
        if (nb.parentKey !== null && byKey.has(nb.parentKey)) await writeNotebook(nb.parentKey);
        const parentId = nb.parentKey !== null ? (notebookIds.get(nb.parentKey) ?? root.id) : root.id;
        await insertItem(tx, makeNotebook({ title: nb.title, parentId }, { ...make(), id: notebookIds.get(key) as string }));
      };
      for (const nb of notebooks) {
        checkAborted(options.signal);
        await writeNotebook(nb.key);
      }

      // 5. Tags: matched by name regardless of case, new ones counted.
      const existing = await tx.listCurrent("tag");
      const byName = new Map<string, TagItem>();
      for (const tag of existing) {
        const k = tag.name.toLowerCase();
        if (!byName.has(k)) byName.set(k, tag);
      }
      const tagIds = new Map<string, string>();
      let newTags = 0;
      for (const tag of bundle.tags) {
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

      // 6. Attachments, then notes.
      for (const item of resources) await insertItem(tx, item);
      for (let i = 0; i < bundle.notes.length; i++) {
        if (i % YIELD_EVERY === 0 && i > 0) {
          // Writes queue up without waiting for the host, so without a break
          // hundreds of notes would be prepared in one task of the page.
          await yieldToPage();
          checkAborted(options.signal);
        }
        const n = bundle.notes[i]!;
        const note: NoteItem = makeNote(
          {
            title: n.title,
            body: rewriteReferences(n.body, refs, lengths),
            notebookId: n.notebookKey !== null ? (notebookIds.get(n.notebookKey) ?? root.id) : root.id,
            tagIds: n.tagKeys.flatMap((k) => {
              const id = tagIds.get(k);
              return id === undefined ? [] : [id];
            }),
          },
          { ...make(), id: noteIds[i] as string },
        );
        if (isTime(n.createdAt)) note.createdAt = n.createdAt;
        if (isTime(n.updatedAt)) note.updatedAt = n.updatedAt;
        await insertItem(tx, note as Item);
      }
      checkAborted(options.signal);
      return {
        notes: bundle.notes.length,
        notebooks: bundle.notebooks.length + 1,
        attachments: resources.length,
        tags: newTags,
        warnings,
        title,
      };
    });
  } finally {
    for (const id of held) repo.releaseInFlight(id);
  }
}
