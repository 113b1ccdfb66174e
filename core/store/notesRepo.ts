// The one place where the interface changes notes, notebooks, tags and
// attachments, and where trash and history are kept. Every operation is one
// store transaction, so a failure leaves nothing half done.
import { AppError, AttachmentTooLargeError, NotFoundError } from "../errors";
import type { KeySet } from "../keys/keySet";
import { sameKey } from "../keys/keySet";
import { openBlob, sealBlob } from "../keys/seal";
import {
  type Item,
  type ItemPatch,
  type NotebookItem,
  type NoteItem,
  type ResourceItem,
  type TagItem,
  canonicalJson,
  isTrashed,
  makeNote,
  makeNotebook,
  makeResource,
  makeTag,
  normaliseTagIds,
} from "./item";
import type { LocalStore, TransactionHandle } from "./localStore";
import type { RandomBytes } from "./random";
import { type SeenText, isBlank, shouldTakeRevision } from "./revisions";
import {
  TRASH_RETENTION_MS,
  type Trashable,
  freshestTime,
  groupOf,
  isExpired,
  isTrashable,
  parentOf,
  subtreeIds,
  trashGroups,
} from "./trash";
import type { Counts, ItemEntry, KeyChanges, KeysAt, ListNotesOptions, NoteKey, NoteSummary, Revision, SearchHit, SearchScope } from "./types";
import { insertItem, removeItem, updateItem } from "./writeSteps";

export const MAX_ATTACHMENT_BYTES = 10_485_760;
const MAX_PARENT_STEPS = 10_000;
const PREVIEW_CHARS = 200;

/** The host's blob store, by blob id. */
export interface BlobStore {
  has(id: string): Promise<boolean>;
  put(id: string, bytes: Uint8Array): Promise<void>;
  get(id: string): Promise<Uint8Array | null>;
  delete(id: string): Promise<void>;
  list(): Promise<string[]>;
}

export interface NotesRepoOptions {
  /** Milliseconds since the epoch. */
  now?: () => number;
  random?: RandomBytes;
  /** Orders notebook titles and tag names; the system's default when absent. */
  collator?: Intl.Collator;
}

export interface NotebookNode {
  notebook: NotebookItem;
  depth: number;
  children: NotebookNode[];
}

export interface TrashEntry {
  type: "note" | "notebook";
  id: string;
  title: string;
  preview: string;
  trashedAt: number;
  expiresAt: number;
  itemCount: number;
  restoreParentId: string | null;
}

export interface RekeyCounts {
  migrated: number;
  alreadyDone: number;
  missing: number;
  unreadable: number;
}

export interface AttachmentData {
  resource: ResourceItem;
  /** Null when the blob is not in the blob store. */
  data: Uint8Array | null;
}

export interface NotePlace {
  notebookId: string | null;
  tagIds: readonly string[];
}

type NoteFields = { notebookId?: string | null; title?: string; body?: string; tagIds?: readonly string[] };

export class NotesRepo {
  /** The key set attachments are sealed with. */
  keys: KeySet;
  /** The key set being switched to, tried second when reading. */
  altKeys: KeySet | null = null;

  private readonly now: () => number;
  private readonly random: RandomBytes | undefined;
  private readonly collator: Intl.Collator;
  /** Blobs written whose resource is not stored yet: the clean-up leaves them. */
  private readonly inFlight = new Map<string, number>();

  constructor(
    readonly store: LocalStore,
    readonly blobs: BlobStore,
    keys: KeySet,
    options: NotesRepoOptions = {},
  ) {
    this.keys = keys;
    this.now = options.now ?? (() => Date.now());
    this.random = options.random;
    this.collator = options.collator ?? new Intl.Collator();
  }

  private make() {
    return { now: this.now(), random: this.random };
  }

  // ------------------------------------------------------------ reading

  async get(id: string): Promise<Item | null> {
    const entry = await this.store.get(id);
    return entry && !entry.current.deleted ? entry.current : null;
  }

  /** When an item was last changed, without reading its text; null when there is none. */
  updatedAt(id: string): Promise<number | null> {
    return this.store.updatedAt(id);
  }

  listNotes(options?: ListNotesOptions): Promise<NoteSummary[]> {
    return this.store.listNotes(options);
  }

  listNoteKeys(options?: Omit<ListNotesOptions, "limit">): Promise<NoteKey[]> {
    return this.store.listNoteKeys(options);
  }

  listNoteKeysAt(options?: Omit<ListNotesOptions, "limit">): Promise<KeysAt> {
    return this.store.listNoteKeysAt(options);
  }

  noteKeyChanges(options: Omit<ListNotesOptions, "limit">, since: number): Promise<KeyChanges> {
    return this.store.noteKeyChanges(options, since);
  }

  noteSummaries(ids: readonly string[]): Promise<NoteSummary[]> {
    return this.store.noteSummaries(ids);
  }

  search(query: string, limit?: number, scope?: SearchScope): Promise<SearchHit[]> {
    return this.store.search(query, limit, scope);
  }

  listRevisions(noteId: string): Promise<Revision[]> {
    return this.store.listRevisions(noteId);
  }

  async counts(): Promise<Counts> {
    const counts = await this.store.counts();
    const trashed = (await this.store.listTrashed()).filter(isTrashable);
    return { ...counts, trash: trashGroups(trashed).length };
  }

  // ------------------------------------------------------------ notes

  createNote(fields: NoteFields = {}): Promise<NoteItem> {
    return this.store.transact(async (tx) => {
      const note = makeNote(fields, this.make());
      await insertItem(tx, note);
      return note;
    });
  }

  updateNote(id: string, patch: ItemPatch<NoteItem>, seen?: SeenText): Promise<NoteItem> {
    return this.store.transact(async (tx) => {
      const entry = await tx.get(id);
      const note = liveNoteOf(entry, id);
      if (patchChangesNothing(note, patch)) return note;
      const now = this.now();
      const lastRevisionAt = await tx.lastRevisionAt(id);
      if (shouldTakeRevision({ note, patch, seen, lastRevisionAt, now })) await tx.addRevision(id, now, note);
      // Read once: nothing but this transaction writes in between. The
      // revision and the note then go to the host with the COMMIT, in one call.
      return updateItem<NoteItem>(tx, id, patch, now, entry);
    });
  }

  restoreNoteVersion(id: string, title: string, body: string): Promise<NoteItem> {
    return this.store.transact(async (tx) => {
      const note = await liveNote(tx, id);
      if (note.title === title && note.body === body) return note;
      const now = this.now();
      await tx.addRevision(id, now, note);
      return updateItem<NoteItem>(tx, id, { title, body }, now);
    });
  }

  /** Notes and notebooks go to the trash; anything else is deleted at once. */
  deleteNote(id: string): Promise<void> {
    return this.store.transact(async (tx) => {
      const entry = await tx.get(id);
      if (!entry || entry.current.deleted) return;
      if (isTrashable(entry.current)) await this.trashIn(tx, entry.current);
      else await removeItem(tx, id, this.now());
    });
  }

  /** Removes a note that was opened new and closed without anything in it. */
  deleteIfEmpty(id: string, place: NotePlace): Promise<boolean> {
    return this.store.transact(async (tx) => {
      const entry = await tx.get(id);
      const note = entry?.current;
      if (!entry || !note || note.deleted || note.type !== "note") return false;
      const placeTags = new Set(place.tagIds);
      const base = entry.base?.item;
      const empty =
        isBlank(note.title) &&
        isBlank(note.body) &&
        !isTrashed(note) &&
        note.pinnedAt === undefined &&
        note.notebookId === place.notebookId &&
        note.tagIds.length === place.tagIds.length &&
        note.tagIds.every((t) => placeTags.has(t)) &&
        !(base && !base.deleted && base.type === "note" && (!isBlank(base.title) || !isBlank(base.body)));
      if (!empty) return false;
      await removeItem(tx, id, this.now());
      return true;
    });
  }

  setPinned(id: string, on: boolean): Promise<NoteItem> {
    return this.store.transact(async (tx) => {
      const note = await liveNote(tx, id);
      if ((note.pinnedAt !== undefined) === on) return note;
      const now = this.now();
      return updateItem<NoteItem>(tx, id, { pinnedAt: on ? now : null }, now);
    });
  }

  // ------------------------------------------------------------ notebooks

  createNotebook(title: string, parentId: string | null = null): Promise<NotebookItem> {
    return this.store.transact(async (tx) => {
      if (parentId !== null) await liveNotebook(tx, parentId);
      const notebook = makeNotebook({ title, parentId }, this.make());
      await insertItem(tx, notebook);
      return notebook;
    });
  }

  renameNotebook(id: string, title: string): Promise<NotebookItem> {
    return this.store.transact(async (tx) => {
      await liveNotebook(tx, id);
      return updateItem<NotebookItem>(tx, id, { title }, this.now());
    });
  }

  moveNotebook(id: string, parentId: string | null): Promise<NotebookItem> {
    return this.store.transact(async (tx) => {
      await liveNotebook(tx, id);
      if (parentId !== null) {
        const notebooks = new Map((await tx.listCurrent("notebook")).map((nb) => [nb.id, nb]));
        let step: string | null = parentId;
        for (let steps = 0; step !== null; steps += 1) {
          if (step === id || steps >= MAX_PARENT_STEPS) throw new AppError("cannot move a notebook into itself");
          const notebook = notebooks.get(step);
          if (!notebook) throw new NotFoundError(`notebook not found: ${step}`);
          step = notebook.parentId;
        }
      }
      return updateItem<NotebookItem>(tx, id, { parentId }, this.now());
    });
  }

  deleteNotebook(id: string): Promise<{ id: string; count: number }> {
    return this.moveToTrash(id);
  }

  /** Notebooks outside the trash as a tree; one whose parent is gone is a root. */
  async notebookTree(): Promise<NotebookNode[]> {
    const notebooks = (await this.store.listCurrent("notebook")).filter((nb) => !isTrashed(nb));
    const byId = new Map(notebooks.map((nb) => [nb.id, nb]));
    const isRoot = (nb: NotebookItem) => {
      if (nb.parentId === null) return true;
      const seen = new Set([nb.id]);
      for (let step: string | null = nb.parentId; step !== null; ) {
        const parent = byId.get(step);
        if (!parent || seen.has(step)) return true;
        seen.add(step);
        step = parent.parentId;
      }
      return false;
    };
    const roots = new Set(notebooks.filter(isRoot).map((nb) => nb.id));
    const children = new Map<string, NotebookItem[]>();
    for (const nb of notebooks) {
      if (roots.has(nb.id) || nb.parentId === null) continue;
      const list = children.get(nb.parentId);
      if (list) list.push(nb);
      else children.set(nb.parentId, [nb]);
    }
    const order = (a: NotebookItem, b: NotebookItem) => this.collator.compare(a.title, b.title) || compareIds(a.id, b.id);
    const node = (notebook: NotebookItem, depth: number): NotebookNode => ({
      notebook,
      depth,
      children: (children.get(notebook.id) ?? []).sort(order).map((child) => node(child, depth + 1)),
    });
    return notebooks.filter((nb) => roots.has(nb.id)).sort(order).map((nb) => node(nb, 0));
  }

  // ------------------------------------------------------------ tags

  async listTags(): Promise<TagItem[]> {
    const tags = await this.store.listCurrent("tag");
    return tags.sort((a, b) => this.collator.compare(a.name, b.name) || compareIds(a.id, b.id));
  }

  ensureTag(name: string): Promise<TagItem> {
    if (isBlank(name)) return Promise.reject(new AppError("empty tag name"));
    return this.store.transact(async (tx) => (await this.tagFinder(tx))(name));
  }

  renameTag(id: string, name: string): Promise<TagItem> {
    return this.store.transact(async (tx) => {
      const entry = await tx.get(id);
      if (!entry || entry.current.deleted || entry.current.type !== "tag") throw new NotFoundError(`tag not found: ${id}`);
      return updateItem<TagItem>(tx, id, { name: name.trim() }, this.now());
    });
  }

  deleteTag(id: string): Promise<void> {
    return this.store.transact(async (tx) => {
      const now = this.now();
      for (const note of await tx.listCurrent("note")) {
        if (note.tagIds.includes(id)) await updateItem<NoteItem>(tx, note.id, { tagIds: note.tagIds.filter((t) => t !== id) }, now);
      }
      await removeItem(tx, id, now);
    });
  }

  setNoteTags(noteId: string, names: readonly string[]): Promise<NoteItem> {
    return this.store.transact(async (tx) => {
      const find = await this.tagFinder(tx);
      const tagIds: string[] = [];
      for (const name of names) if (!isBlank(name)) tagIds.push((await find(name)).id);
      // Checked after the tags are made, inside the transaction: a failure
      // takes them back with it.
      await liveNote(tx, noteId);
      return updateItem<NoteItem>(tx, noteId, { tagIds }, this.now());
    });
  }

  /** Finds tags by name regardless of case, making missing ones; the first spelling wins. */
  private async tagFinder(tx: TransactionHandle): Promise<(name: string) => Promise<TagItem>> {
    const existing = await tx.listCurrent("tag");
    const byKey = new Map<string, TagItem>();
    return async (name) => {
      const trimmed = name.trim();
      const key = trimmed.toLowerCase();
      const known = byKey.get(key) ?? existing.find((tag) => tag.name.toLowerCase() === key);
      if (known) {
        byKey.set(key, known);
        return known;
      }
      const tag = makeTag({ name: trimmed }, this.make());
      await insertItem(tx, tag);
      byKey.set(key, tag);
      return tag;
    };
  }

  // ------------------------------------------------------------ attachments

  async addAttachment(bytes: Uint8Array, mime: string, filename: string): Promise<ResourceItem> {
    if (bytes.length > MAX_ATTACHMENT_BYTES) throw new AttachmentTooLargeError(MAX_ATTACHMENT_BYTES);
    const { blobId, sealed } = sealBlob(this.keys, bytes, this.random);
    this.markInFlight(blobId);
    try {
      if (!(await this.blobs.has(blobId))) await this.blobs.put(blobId, sealed);
      return await this.store.transact(async (tx) => {
        const resource = makeResource({ blobId, mime, filename, size: bytes.length }, this.make());
        await insertItem(tx, resource);
        return resource;
      });
    } finally {
      this.releaseInFlight(blobId);
    }
  }

  async getAttachmentData(resourceId: string): Promise<AttachmentData | null> {
    const resource = await this.get(resourceId);
    if (!resource || resource.type !== "resource") return null;
    const sealed = await this.blobs.get(resource.blobId);
    return { resource, data: sealed === null ? null : this.openAttachment(resource.blobId, sealed) };
  }

  /** Opens with the current keys, then with the ones being switched to. */
  openAttachment(blobId: string, sealed: Uint8Array): Uint8Array {
    try {
      return openBlob(this.keys, blobId, sealed);
    } catch (error) {
      if (!this.altKeys) throw error;
      return openBlob(this.altKeys, blobId, sealed);
    }
  }

  /** Re-seals every attachment from `from` to `to`; old blobs stay for the clean-up. */
  async rekeyAttachments(from: KeySet, to: KeySet): Promise<RekeyCounts> {
    const counts: RekeyCounts = { migrated: 0, alreadyDone: 0, missing: 0, unreadable: 0 };
    if (sameKey(from.mk, to.mk)) {
      this.keys = to;
      this.altKeys = null;
      return counts;
    }
    this.altKeys = to;
    for (const resource of await this.store.listCurrent("resource")) {
      const sealed = await this.blobs.get(resource.blobId);
      if (sealed === null) {
        counts.missing += 1;
        continue;
      }
      let plain: Uint8Array;
      try {
        plain = openBlob(from, resource.blobId, sealed);
      } catch {
        // An earlier switch that was cut short may have done this one.
        if (opens(to, resource.blobId, sealed)) counts.alreadyDone += 1;
        else counts.unreadable += 1;
        continue;
      }
      const next = sealBlob(to, plain, this.random);
      this.markInFlight(next.blobId);
      try {
        if (!(await this.blobs.has(next.blobId))) await this.blobs.put(next.blobId, next.sealed);
        const moved = await this.store.transact(async (tx) => {
          const entry = await tx.get(resource.id);
          const current = entry?.current;
          // A change made to the attachment meanwhile wins over the re-seal.
          if (!current || current.deleted || current.type !== "resource" || current.blobId !== resource.blobId) return false;
          await updateItem<ResourceItem>(tx, resource.id, { blobId: next.blobId }, this.now());
          return true;
        });
        if (moved) counts.migrated += 1;
      } finally {
        this.releaseInFlight(next.blobId);
      }
    }
    if (counts.unreadable === 0) {
      this.keys = to;
      this.altKeys = null;
    }
    return counts;
  }

  /** Keeps a written blob from the clean-up until its resource is stored (or the write gave up). */
  markInFlight(blobId: string): void {
    this.inFlight.set(blobId, (this.inFlight.get(blobId) ?? 0) + 1);
  }

  releaseInFlight(blobId: string): void {
    const left = (this.inFlight.get(blobId) ?? 1) - 1;
    if (left > 0) this.inFlight.set(blobId, left);
    else this.inFlight.delete(blobId);
  }

  // ------------------------------------------------------------ trash

  moveToTrash(id: string): Promise<{ id: string; count: number }> {
    return this.store.transact(async (tx) => {
      const entry = await tx.get(id);
      if (!entry || !isTrashable(entry.current)) throw new NotFoundError(`note or notebook not found: ${id}`);
      return { id, count: await this.trashIn(tx, entry.current) };
    });
  }

  private async trashIn(tx: TransactionHandle, item: Trashable): Promise<number> {
    if (isTrashed(item)) return 0;
    const now = this.now();
    const patch = { trashedAt: now, trashId: item.id };
    if (item.type === "note") {
      await updateItem<NoteItem>(tx, item.id, patch, now);
      return 1;
    }
    const notebooks = await tx.listCurrent("notebook");
    const subtree = subtreeIds(item.id, notebooks);
    let count = 0;
    for (const nb of notebooks) {
      if (subtree.has(nb.id) && !isTrashed(nb)) {
        await updateItem<NotebookItem>(tx, nb.id, patch, now);
        count += 1;
      }
    }
    for (const note of await tx.listCurrent("note")) {
      if (note.notebookId !== null && subtree.has(note.notebookId) && !isTrashed(note)) {
        await updateItem<NoteItem>(tx, note.id, patch, now);
        count += 1;
      }
    }
    return count;
  }

  listTrash(): Promise<TrashEntry[]> {
    return this.store.transact(async (tx) => {
      const trashed = await trashedItems(tx);
      const notebooks = new Map((await tx.listCurrent("notebook")).map((nb) => [nb.id, nb]));
      const entries = trashGroups(trashed).map(({ root, members }): TrashEntry => {
        const parent = parentOf(root);
        const parentNotebook = parent === null ? undefined : notebooks.get(parent);
        return {
          type: root.type,
          id: root.id,
          title: root.title,
          preview: root.type === "note" ? Array.from(root.body).slice(0, PREVIEW_CHARS).join("") : "",
          trashedAt: root.trashedAt ?? 0,
          expiresAt: freshestTime(members) + TRASH_RETENTION_MS,
          itemCount: members.length,
          restoreParentId: parentNotebook && !isTrashed(parentNotebook) ? parentNotebook.id : null,
        };
      });
      return entries.sort((a, b) => b.trashedAt - a.trashedAt || this.collator.compare(a.id, b.id));
    });
  }

  restore(id: string): Promise<string[]> {
    return this.store.transact(async (tx) => {
      const entry = await tx.get(id);
      if (!entry || !isTrashable(entry.current)) throw new NotFoundError(`note or notebook not found: ${id}`);
      if (!isTrashed(entry.current)) return [];
      const members = groupOf(entry.current, await trashedItems(tx));
      const memberIds = new Set(members.map((m) => m.id));
      const notebooks = new Map((await tx.listCurrent("notebook")).map((nb) => [nb.id, nb]));
      // A parent that was deleted for good, or is still in the trash apart
      // from this group, cannot take the item back: it returns to the top.
      const keeps = (parent: string | null) => {
        if (parent === null || memberIds.has(parent)) return true;
        const notebook = notebooks.get(parent);
        return !!notebook && !isTrashed(notebook);
      };
      const now = this.now();
      for (const member of members) {
        const parent = parentOf(member);
        const kept = keeps(parent) ? parent : null;
        if (member.type === "note") {
          await updateItem<NoteItem>(tx, member.id, { trashedAt: null, trashId: null, notebookId: kept }, now);
        } else {
          await updateItem<NotebookItem>(tx, member.id, { trashedAt: null, trashId: null, parentId: kept }, now);
        }
      }
      return members.map((m) => m.id);
    });
  }

  deleteForever(id: string): Promise<number> {
    return this.store.transact(async (tx) => {
      const entry = await tx.get(id);
      if (!entry || !isTrashable(entry.current)) throw new NotFoundError(`note or notebook not found: ${id}`);
      if (!isTrashed(entry.current)) throw new AppError(`item is not in the trash: ${id}`);
      const members = groupOf(entry.current, await trashedItems(tx));
      const now = this.now();
      for (const member of members) await removeItem(tx, member.id, now);
      return members.length;
    });
  }

  emptyTrash(): Promise<number> {
    return this.store.transact(async (tx) => {
      const trashed = await trashedItems(tx);
      const now = this.now();
      for (const item of trashed) await removeItem(tx, item.id, now);
      return trashed.length;
    });
  }

  /** Deletes every trash group untouched for `retention`, the boundary included. */
  purgeExpired(now: number = this.now(), retention: number = TRASH_RETENTION_MS): Promise<number> {
    return this.store.transact(async (tx) => {
      let removed = 0;
      for (const { members } of trashGroups(await trashedItems(tx))) {
        if (!isExpired(members, now, retention)) continue;
        for (const member of members) await removeItem(tx, member.id, this.now());
        removed += members.length;
      }
      return removed;
    });
  }

  /** Deletes blobs that no live resource names and no running write is about to. */
  async collectGarbageBlobs(): Promise<number> {
    const stored = await this.blobs.list();
    // Taken before the live ids are read: a blob listed above was marked
    // before it was written, and if its mark is gone by now its resource is
    // already stored and counted among the live ids.
    const writing = new Set(this.inFlight.keys());
    const live = await this.store.liveBlobIds();
    let deleted = 0;
    for (const id of stored) {
      if (live.has(id) || writing.has(id) || this.inFlight.has(id)) continue;
      await this.blobs.delete(id);
      deleted += 1;
    }
    return deleted;
  }
}

// ---------------------------------------------------------------- helpers

async function liveNote(tx: TransactionHandle, id: string): Promise<NoteItem> {
  return liveNoteOf(await tx.get(id), id);
}

function liveNoteOf(entry: ItemEntry | null, id: string): NoteItem {
  if (!entry || entry.current.deleted || entry.current.type !== "note") throw new NotFoundError(`note not found: ${id}`);
  return entry.current;
}

async function liveNotebook(tx: TransactionHandle, id: string): Promise<NotebookItem> {
  const entry = await tx.get(id);
  if (!entry || entry.current.deleted || entry.current.type !== "notebook") {
    throw new NotFoundError(`notebook not found: ${id}`);
  }
  return entry.current;
}

async function trashedItems(tx: TransactionHandle): Promise<Trashable[]> {
  return (await tx.listTrashed()).filter(isTrashable);
}

function opens(keys: KeySet, blobId: string, sealed: Uint8Array): boolean {
  try {
    openBlob(keys, blobId, sealed);
    return true;
  } catch {
    return false;
  }
}

/** True when writing the patch would leave the note as it is. */
function patchChangesNothing(note: NoteItem, patch: ItemPatch<NoteItem>): boolean {
  const fields = note as unknown as Record<string, unknown>;
  return Object.entries(patch).every(([key, value]) => {
    if (value === undefined) return true;
    if (key === "tagIds") return canonicalJson(normaliseTagIds(value as string[])) === canonicalJson(note.tagIds);
    if (value === null) return fields[key] === undefined || fields[key] === null;
    return canonicalJson(value) === canonicalJson(fields[key]);
  });
}

function compareIds(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}
