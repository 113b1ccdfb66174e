// Keeps the local store and one backend in step: pull and apply, push in
// batches, attachment blobs up, down and away, and the pauses the backend's
// traffic limits call for. Every step that changes the store is one
// transaction, and a change keeps its change id until the backend confirmed
// it, so a run stopped anywhere is finished by the next one without losing
// or doubling anything.
import {
  ApiError,
  CorruptDataError,
  NetworkError,
  ProtocolError,
  TrafficHardLimitError,
  TrafficLimitError,
  UnsupportedFormatError,
} from "../errors";
import type { KeySet } from "../keys/keySet";
import { openBlob, openItem, sealItem } from "../keys/seal";
import { type Item, newUuid, sameItem } from "../store/item";
import type { LocalStore, TransactionHandle } from "../store/localStore";
import type { BlobStore } from "../store/notesRepo";
import type { ItemEntry, PendingChange } from "../store/types";
import { copyId } from "./copyId";
import { type MergeOptions, mergeItem } from "./merge";
import {
  DEFAULT_PULL_LIMIT,
  MAX_BLOB_BYTES,
  MAX_ITEM_BLOB_CHARS,
  MAX_PULL_LIMIT,
  MAX_PUSH_CHANGES,
  type PushChange,
  type SyncTarget,
} from "./target";

export const PAUSE_CAP_MS = 3_600_000;
export const MAX_BATCH_CHARS = 8_000_000;
export const SENT_HISTORY = 8;
export const DEFAULT_PUSH_ROUNDS = 5;
const DELETE_ATTEMPTS = 3;
/** Entries read in one statement. */
const READ_CHUNK = 500;

export const KV_PENDING_DELETE = "blobs.pendingDelete";
export const KV_UNREADABLE_SEEN = "blobs.unreadableSeen";
/** Blobs another device may have deleted while an item of this device still names them. */
export const KV_RECHECK = "blobs.recheck";

export interface SyncReport {
  pulled: number;
  pushed: number;
  conflicts: number;
  conflictCopies: number;
  unreadable: { id: string; error: string }[];
  tooLarge: string[];
  pendingLeft: number;
  quotaExceeded: boolean;
  trafficLimit: { resetAt: number } | null;
  trafficHardLimit: { resetAt: number } | null;
  blobsUploaded: number;
  blobsDownloaded: number;
  blobsMissing: number;
  blobsUnreadable: number;
  blobsDeleted: number;
  blobsDeletePending: number;
}

export type BlobOutcome = "ok" | "missing" | "unreadable";

interface Pause {
  resetAt: number;
  probeAt: number;
}

interface Prepared {
  change: PushChange;
  sent: Item;
}

export interface SyncEngineOptions {
  store: LocalStore;
  target: SyncTarget;
  keys: KeySet;
  /** The local blob store; without one no blob moves. */
  blobs?: BlobStore | null;
  conflictSuffix?: MergeOptions["conflictSuffix"];
  pullLimit?: number;
  maxPushRounds?: number;
  now?: () => number;
  /** Change ids; random UUIDs unless given. */
  newChangeId?: () => string;
}

export function freshReport(): SyncReport {
  return {
    pulled: 0,
    pushed: 0,
    conflicts: 0,
    conflictCopies: 0,
    unreadable: [],
    tooLarge: [],
    pendingLeft: 0,
    quotaExceeded: false,
    trafficLimit: null,
    trafficHardLimit: null,
    blobsUploaded: 0,
    blobsDownloaded: 0,
    blobsMissing: 0,
    blobsUnreadable: 0,
    blobsDeleted: 0,
    blobsDeletePending: 0,
  };
}

function isDataError(error: unknown): error is Error {
  return error instanceof CorruptDataError || error instanceof UnsupportedFormatError;
}

function blobOf(item: Item | null | undefined): string | null {
  return item && item.type === "resource" ? item.blobId : null;
}

function parseIdList(text: string | null): string[] {
  if (!text) return [];
  try {
    const value: unknown = JSON.parse(text);
    return Array.isArray(value) ? value.filter((id): id is string => typeof id === "string") : [];
  } catch {
    return [];
  }
}

async function addToKvList(tx: TransactionHandle, key: string, ids: readonly string[]): Promise<void> {
  const list = parseIdList(await tx.getKv(key));
  const next = [...new Set([...list, ...ids])];
  if (next.length !== list.length) await tx.setKv(key, JSON.stringify(next));
}

/** Ended by a hard traffic limit: the run returns as paused. */
class HardStop {
  constructor(readonly error: TrafficHardLimitError) {}
}

export class SyncEngine {
  private readonly store: LocalStore;
  private readonly target: SyncTarget;
  private readonly keys: KeySet;
  private readonly blobs: BlobStore | null;
  private readonly conflictSuffix: MergeOptions["conflictSuffix"];
  private readonly pullLimit: number;
  private readonly maxPushRounds: number;
  private readonly now: () => number;
  private readonly newChangeId: () => string;

  /** Blob ids known to be on the backend in this process. */
  private readonly uploaded = new Set<string>();
  private readonly fetching = new Map<string, Promise<BlobOutcome>>();
  private hardPause: Pause | null = null;
  private blobPause: Pause | null = null;
  private syncChain: Promise<unknown> = Promise.resolve();

  constructor(options: SyncEngineOptions) {
    this.store = options.store;
    this.target = options.target;
    this.keys = options.keys;
    this.blobs = options.blobs ?? null;
    this.conflictSuffix = options.conflictSuffix;
    this.pullLimit = Math.min(MAX_PULL_LIMIT, Math.max(1, Math.floor(options.pullLimit ?? DEFAULT_PULL_LIMIT)));
    this.maxPushRounds = options.maxPushRounds ?? DEFAULT_PUSH_ROUNDS;
    this.now = options.now ?? (() => Date.now());
    this.newChangeId = options.newChangeId ?? (() => newUuid());
  }

  /** One run, queued behind any run already queued; a failed run does not block the next. */
  sync(): Promise<SyncReport> {
    const run = this.syncChain.then(() => this.run());
    this.syncChain = run.catch(() => undefined);
    return run;
  }

  // ------------------------------------------------------------ pauses

  private hardPauseHolds(): boolean {
    const pause = this.hardPause;
    if (!pause) return false;
    const now = this.now();
    // A pause further ahead than the cap means the clock went back: probe now.
    return now < pause.probeAt && pause.probeAt - now <= PAUSE_CAP_MS;
  }

  private startHardPause(error: TrafficHardLimitError): void {
    const now = this.now();
    this.hardPause = { resetAt: error.resetAt, probeAt: now + Math.min(error.retryAfterSec * 1000, PAUSE_CAP_MS) };
  }

  private blobPauseHolds(): boolean {
    return this.blobPause !== null && this.now() < this.blobPause.probeAt;
  }

  private startBlobPause(resetAt: number): void {
    this.blobPause = { resetAt, probeAt: Math.min(resetAt, this.now() + PAUSE_CAP_MS) };
  }

  private async paused(report: SyncReport): Promise<SyncReport> {
    report.trafficHardLimit = { resetAt: this.hardPause?.resetAt ?? 0 };
    report.pendingLeft = (await this.store.listPendingIds()).length;
    return report;
  }

  // ------------------------------------------------------------ a run

  private async run(): Promise<SyncReport> {
    const report = freshReport();
    if (this.hardPauseHolds()) return this.paused(report);
    try {
      await this.hardStops(() => this.pullAll(report));
      await this.hardStops(() => this.restoreReleasedBlobs(report));
      const held = new Set<string>();
      for (let round = 0; round < this.maxPushRounds; round += 1) {
        if (!(await this.hardStops(() => this.pushRound(report, held)))) break;
      }
      report.pendingLeft = (await this.store.listPendingIds()).length;
      if (this.target.deleteBlob) await this.deleteOrphanBlobs(report);
      await this.hardStops(() => this.downloadMissingBlobs(report));
    } catch (stop) {
      if (stop instanceof HardStop) return this.paused(report);
      throw stop;
    }
    if (this.blobPause && this.blobPauseHolds() && !report.trafficLimit) {
      report.trafficLimit = { resetAt: this.blobPause.resetAt };
    }
    return report;
  }

  private async hardStops<T>(step: () => Promise<T>): Promise<T> {
    try {
      return await step();
    } catch (error) {
      if (error instanceof TrafficHardLimitError) {
        this.startHardPause(error);
        throw new HardStop(error);
      }
      throw error;
    }
  }

  // ------------------------------------------------------------ pull

  private async pullAll(report: SyncReport): Promise<void> {
    for (;;) {
      const cursor = await this.store.getCursor();
      const page = await this.target.pull({ cursor, limit: this.pullLimit });
      // Versions this device already has (its own pushes coming back, mostly)
      // would be ignored as stale: they are not even opened.
      const known = await this.store.baseRevs(page.items.map((remote) => remote.id));
      const readable: { id: string; rev: number; item: Item }[] = [];
      for (const remote of page.items) {
        const rev = known.get(remote.id);
        if (rev !== undefined && remote.rev <= rev) continue;
        try {
          readable.push({ id: remote.id, rev: remote.rev, item: openItem(this.keys, remote.id, remote.blob) });
        } catch (error) {
          if (!isDataError(error)) throw error;
          report.unreadable.push({ id: remote.id, error: error.message });
        }
      }
      await this.store.transact(async (tx) => {
        const entries = await tx.getMany(readable.map((r) => r.id));
        const writes = new Map<string, ItemEntry>();
        for (const { id, rev, item } of readable) {
          await this.applyRemote(tx, report, id, rev, item, entries.get(id) ?? null, writes);
        }
        await tx.putMany([...writes].map(([id, entry]) => ({ id, entry })));
        await tx.setCursor(page.cursor);
      });
      report.pulled += page.items.length;
      if (!page.hasMore || (page.items.length === 0 && page.cursor === cursor)) return;
    }
  }

  private async saveHistory(tx: TransactionHandle, current: Item, next: Item): Promise<void> {
    if (current.type === "note" && !current.deleted && !sameItem(current, next)) {
      await tx.addRevision(current.id, this.now(), current);
    }
  }

  /**
   * `entry` is the stored entry of `id` as read in this transaction. Whole
   * entries go into `writes` when given, for the caller to store together.
   */
  private async applyRemote(
    tx: TransactionHandle,
    report: SyncReport,
    id: string,
    rev: number,
    remote: Item,
    entry: ItemEntry | null,
    writes?: Map<string, ItemEntry>,
  ): Promise<void> {
    const put = async (key: string, value: ItemEntry) => {
      if (writes) writes.set(key, value);
      else await tx.put(key, value);
    };
    const remoteBlob = blobOf(remote);
    if (entry) {
      // Another device may delete the blobs this version no longer names.
      const released: string[] = [];
      for (const item of [entry.base?.item, entry.current]) {
        const blob = blobOf(item);
        if (blob !== null && blob !== remoteBlob) {
          this.uploaded.delete(blob);
          released.push(blob);
        }
      }
      // Including blobs that an item of this device names too: the other
      // device could not see that item if it was sent after it looked.
      if (released.length > 0 && this.target.deleteBlob) await addToKvList(tx, KV_RECHECK, released);
    }
    const base = { rev, item: remote };
    if (!entry) {
      await put(id, { current: remote, base, pending: null });
      return;
    }
    if (entry.base && rev <= entry.base.rev) return;
    if (!entry.pending) {
      await this.saveHistory(tx, entry.current, remote);
      await put(id, { current: remote, base, pending: null });
      return;
    }
    if (entry.pending.sent.some((sent) => sameItem(sent, remote))) {
      await this.enqueueReleasedBlobs(tx, entry, remote);
      await tx.setSyncState(id, base, sameItem(entry.current, remote) ? null : entry.pending);
      return;
    }
    const { merged, conflictCopy } = mergeItem(entry.base?.item ?? null, entry.current, remote, {
      copyId,
      conflictSuffix: this.conflictSuffix,
    });
    await this.saveHistory(tx, entry.current, merged);
    const pending: PendingChange | null = sameItem(merged, remote) ? null : { changeId: null, sent: entry.pending.sent };
    await put(id, { current: merged, base, pending });
    if (conflictCopy && !writes?.has(conflictCopy.id) && !(await tx.get(conflictCopy.id))) {
      await put(conflictCopy.id, { current: conflictCopy, base: null, pending: { changeId: null, sent: [] } });
      report.conflictCopies += 1;
    }
  }

  /** Blobs that the confirmed version `confirmed` no longer needs may be orphans on the backend. */
  private async enqueueReleasedBlobs(tx: TransactionHandle, entry: ItemEntry, confirmed: Item): Promise<void> {
    if (!this.target.deleteBlob) return;
    const keep = blobOf(confirmed);
    const released = [entry.base?.item, ...(entry.pending?.sent ?? [])]
      .map(blobOf)
      .filter((blob): blob is string => blob !== null && blob !== keep);
    if (released.length === 0) return;
    const list = parseIdList(await tx.getKv(KV_PENDING_DELETE));
    const next = [...new Set([...list, ...released])];
    if (next.length !== list.length) await tx.setKv(KV_PENDING_DELETE, JSON.stringify(next));
  }

  // ------------------------------------------------------------ push

  private holdForSize(report: SyncReport, held: Set<string>, id: string): void {
    held.add(id);
    if (!report.tooLarge.includes(id)) report.tooLarge.push(id);
  }

  private async listPending(held: Set<string>): Promise<string[]> {
    return (await this.store.listPendingIds()).filter((id) => !held.has(id));
  }

  private async pushRound(report: SyncReport, held: Set<string>): Promise<boolean> {
    let ids = await this.listPending(held);
    if (ids.length === 0) return false;
    if (this.blobs) {
      await this.uploadPendingBlobs(ids, report, held);
      ids = ids.filter((id) => !held.has(id));
      if (ids.length === 0) return false;
    }
    const prepared = await this.store.transact(async (tx) => {
      const out: Prepared[] = [];
      const entries = new Map<string, ItemEntry>();
      for (let from = 0; from < ids.length; from += READ_CHUNK) {
        for (const [id, entry] of await tx.getMany(ids.slice(from, from + READ_CHUNK))) entries.set(id, entry);
      }
      const updates: { id: string; base: ItemEntry["base"]; pending: PendingChange }[] = [];
      for (const id of ids) {
        const entry = entries.get(id);
        if (!entry?.pending) continue;
        const blob = sealItem(this.keys, entry.current);
        if (blob.length > MAX_ITEM_BLOB_CHARS) {
          this.holdForSize(report, held, id);
          continue;
        }
        const last = entry.pending.sent.at(-1);
        let pending = entry.pending;
        if (!(pending.changeId && last && sameItem(last, entry.current))) {
          pending = { changeId: this.newChangeId(), sent: [...pending.sent, entry.current].slice(-SENT_HISTORY) };
          updates.push({ id, base: entry.base, pending });
        }
        out.push({ change: { id, baseRev: entry.base?.rev ?? 0, changeId: pending.changeId!, blob }, sent: entry.current });
      }
      for (let from = 0; from < updates.length; from += READ_CHUNK) await tx.setSyncStates(updates.slice(from, from + READ_CHUNK));
      return out;
    });
    let conflict = false;
    for (const batch of cutBatches(prepared)) {
      if (await this.sendBatch(batch, report, held)) conflict = true;
    }
    if (conflict) return true;
    return (await this.listPending(held)).length > 0;
  }

  private async sendBatch(batch: Prepared[], report: SyncReport, held: Set<string>): Promise<boolean> {
    let results;
    try {
      ({ results } = await this.target.push({ changes: batch.map((p) => p.change) }));
    } catch (error) {
      if (!(error instanceof ApiError && error.status === 413)) throw error;
      if (batch.length === 1) {
        this.holdForSize(report, held, batch[0]!.change.id);
        return false;
      }
      const half = Math.floor(batch.length / 2);
      const first = await this.sendBatch(batch.slice(0, half), report, held);
      const second = await this.sendBatch(batch.slice(half), report, held);
      return first || second;
    }
    if (results.length !== batch.length) throw new ProtocolError("push results count mismatch");
    batch.forEach((p, i) => {
      const result = results[i];
      if (!result || typeof result !== "object" || result.id !== p.change.id) {
        throw new ProtocolError("push results order mismatch");
      }
    });
    const conflicts: { id: string; rev: number; item: Item }[] = [];
    results.forEach((result, i) => {
      if (result.status !== "conflict") return;
      const id = batch[i]!.change.id;
      const current = (result as { current?: { rev?: unknown; blob?: unknown } }).current;
      if (!current || typeof current.blob !== "string" || typeof current.rev !== "number") {
        throw new ProtocolError("bad push response");
      }
      try {
        conflicts.push({ id, rev: current.rev, item: openItem(this.keys, id, current.blob) });
      } catch (error) {
        if (!isDataError(error)) throw error;
        report.unreadable.push({ id, error: error.message });
      }
    });
    await this.store.transact(async (tx) => {
      const entries = await tx.getMany(batch.map((p) => p.change.id));
      const accepted: { id: string; base: ItemEntry["base"]; pending: PendingChange | null }[] = [];
      for (let i = 0; i < batch.length; i += 1) {
        const result = results[i]!;
        if (result.status !== "accepted" || typeof result.rev !== "number") continue;
        const { id } = batch[i]!.change;
        const sent = batch[i]!.sent;
        const entry = entries.get(id);
        if (!entry?.pending || (entry.base && entry.base.rev >= result.rev)) continue;
        await this.enqueueReleasedBlobs(tx, entry, sent);
        accepted.push({
          id,
          base: { rev: result.rev, item: sent },
          pending: sameItem(entry.current, sent) ? null : { changeId: null, sent: [] },
        });
        report.pushed += 1;
      }
      await tx.setSyncStates(accepted);
      for (const { id, rev, item } of conflicts) {
        await this.applyRemote(tx, report, id, rev, item, entries.get(id) ?? null);
        report.conflicts += 1;
      }
    });
    return conflicts.length > 0;
  }

  private async uploadPendingBlobs(ids: string[], report: SyncReport, held: Set<string>): Promise<void> {
    const blobs = this.blobs!;
    const pending = new Set(ids);
    for (const resource of await this.store.listCurrent("resource")) {
      if (!pending.has(resource.id) || resource.deleted || this.uploaded.has(resource.blobId)) continue;
      const bytes = await blobs.get(resource.blobId);
      if (!bytes) continue;
      if (bytes.length > MAX_BLOB_BYTES) {
        this.holdForSize(report, held, resource.id);
        continue;
      }
      if (this.blobPauseHolds()) {
        held.add(resource.id);
        continue;
      }
      try {
        await this.target.putBlob(resource.blobId, bytes);
      } catch (error) {
        if (error instanceof TrafficLimitError) {
          this.startBlobPause(error.resetAt);
          report.trafficLimit = { resetAt: error.resetAt };
          held.add(resource.id);
        } else if (error instanceof ApiError && error.status === 413 && error.code === "quota_exceeded") {
          report.quotaExceeded = true;
          held.add(resource.id);
        } else if (
          (error instanceof ApiError && error.status === 413) ||
          (error instanceof ProtocolError && /too large/i.test(error.message))
        ) {
          this.holdForSize(report, held, resource.id);
        } else {
          throw error;
        }
        continue;
      }
      this.blobPause = null;
      this.uploaded.add(resource.blobId);
      report.blobsUploaded += 1;
    }
  }

  /**
   * Uploads again the blobs that another device let go of while a live
   * attachment here still names them. That device deletes a blob once no
   * item it has pulled names it, so it may have deleted one between this
   * device's upload and the push of the item naming it.
   */
  private async restoreReleasedBlobs(report: SyncReport): Promise<void> {
    const list = parseIdList(await this.store.getKv(KV_RECHECK));
    if (list.length === 0) return;
    const live = this.blobs ? await this.store.liveBlobIds() : new Set<string>();
    const retained: string[] = [];
    for (const id of list) {
      if (!live.has(id)) continue;
      if (this.blobPauseHolds()) {
        retained.push(id);
        continue;
      }
      const bytes = await this.blobs!.get(id);
      if (!bytes) continue;
      try {
        await this.target.putBlob(id, bytes);
      } catch (error) {
        if (error instanceof TrafficHardLimitError) throw error;
        if (error instanceof TrafficLimitError) {
          this.startBlobPause(error.resetAt);
          report.trafficLimit = { resetAt: error.resetAt };
          retained.push(id);
          continue;
        }
        // A refusal would come again: the blob is given up rather than
        // standing in front of every later run.
        if (error instanceof ApiError || error instanceof ProtocolError) {
          if (error instanceof ApiError && error.code === "quota_exceeded") report.quotaExceeded = true;
          continue;
        }
        throw error;
      }
      this.blobPause = null;
      this.uploaded.add(id);
      report.blobsUploaded += 1;
    }
    await this.store.setKv(KV_RECHECK, retained.length > 0 ? JSON.stringify(retained) : null);
  }

  // ------------------------------------------------------------ blob clean-up

  private async deleteOrphanBlobs(report: SyncReport): Promise<void> {
    const deleteBlob = this.target.deleteBlob!.bind(this.target);
    if (report.unreadable.length > 0) await this.store.setKv(KV_UNREADABLE_SEEN, "1");
    let list = parseIdList(await this.store.getKv(KV_PENDING_DELETE));
    if (list.length === 0) return;
    // An item that cannot be read may name any blob: from then on none goes.
    if (report.unreadable.length > 0 || (await this.store.getKv(KV_UNREADABLE_SEEN)) === "1") {
      report.blobsDeletePending = list.length;
      return;
    }
    for (let attempt = 0; attempt < DELETE_ATTEMPTS && list.length > 0; attempt += 1) {
      const unreadableBefore = report.unreadable.length;
      try {
        await this.pullAll(report);
      } catch (error) {
        if (error instanceof NetworkError) break;
        if (error instanceof TrafficHardLimitError) {
          this.startHardPause(error);
          report.trafficHardLimit = { resetAt: error.resetAt };
          break;
        }
        throw error;
      }
      if (report.unreadable.length > unreadableBefore) {
        await this.store.setKv(KV_UNREADABLE_SEEN, "1");
        break;
      }
      // The pull may have queued more.
      list = parseIdList(await this.store.getKv(KV_PENDING_DELETE));
      const seq = Number(await this.store.getCursor()) || 0;
      const live = new Set<string>();
      const held = new Set<string>();
      for (const { entry } of await this.store.list()) {
        const current = blobOf(entry.current);
        if (current !== null && !entry.current.deleted) live.add(current);
        for (const item of [entry.base?.item, ...(entry.pending?.sent ?? [])]) {
          const blob = blobOf(item);
          if (blob !== null) held.add(blob);
        }
      }
      const retained: string[] = [];
      let networkMet = false;
      let outdated = false;
      for (const id of list) {
        if (live.has(id)) continue;
        if (networkMet || outdated || held.has(id)) {
          retained.push(id);
          continue;
        }
        try {
          await deleteBlob(id, { ifSeq: seq });
          this.uploaded.delete(id);
          report.blobsDeleted += 1;
        } catch (error) {
          if (error instanceof NetworkError) {
            retained.push(id);
            networkMet = true;
          } else if (error instanceof ApiError && error.status === 409 && error.code === "seq_changed") {
            retained.push(id);
            outdated = true;
          } else if (!(error instanceof ApiError && [404, 405, 501].includes(error.status))) {
            throw error;
          }
        }
      }
      list = retained;
      await this.store.setKv(KV_PENDING_DELETE, list.length > 0 ? JSON.stringify(list) : null);
      if (!outdated) break;
    }
    report.blobsDeletePending = list.length;
  }

  // ------------------------------------------------------------ blob download

  private async downloadMissingBlobs(report: SyncReport): Promise<void> {
    if (!this.blobs) return;
    const seen = new Set<string>();
    for (const resource of await this.store.listCurrent("resource")) {
      if (resource.deleted || seen.has(resource.blobId)) continue;
      seen.add(resource.blobId);
      if (await this.blobs.has(resource.blobId)) continue;
      if (this.blobPauseHolds()) return;
      const outcome = await this.ensureBlob(resource.blobId);
      if (outcome === "ok") report.blobsDownloaded += 1;
      else if (outcome === "missing") report.blobsMissing += 1;
      else report.blobsUnreadable += 1;
    }
  }

  /** Makes sure the sealed blob is in the local store; two asks for one blob share a download. */
  ensureBlob(blobId: string): Promise<BlobOutcome> {
    if (!this.blobs) return Promise.resolve("missing");
    const running = this.fetching.get(blobId);
    if (running) return running;
    const download = this.download(this.blobs, blobId).finally(() => this.fetching.delete(blobId));
    this.fetching.set(blobId, download);
    return download;
  }

  private async download(blobs: BlobStore, blobId: string): Promise<BlobOutcome> {
    if (await blobs.has(blobId)) return "ok";
    if (this.blobPauseHolds()) return "missing";
    let bytes: Uint8Array | null;
    try {
      bytes = await this.target.getBlob(blobId);
    } catch (error) {
      if (!(error instanceof TrafficLimitError)) throw error;
      this.startBlobPause(error.resetAt);
      return "missing";
    }
    if (!bytes) return "missing";
    this.blobPause = null;
    try {
      openBlob(this.keys, blobId, bytes);
    } catch (error) {
      if (isDataError(error)) return "unreadable";
      throw error;
    }
    await blobs.put(blobId, bytes);
    this.uploaded.add(blobId);
    return "ok";
  }
}

/** At most 100 changes a batch, and no more text than fits one request; at least one change each. */
export function cutBatches<T extends { change: { blob: string } }>(prepared: readonly T[]): T[][] {
  const batches: T[][] = [];
  let batch: T[] = [];
  let chars = 0;
  for (const p of prepared) {
    const size = p.change.blob.length;
    if (batch.length > 0 && (batch.length >= MAX_PUSH_CHANGES || chars + size > MAX_BATCH_CHARS)) {
      batches.push(batch);
      batch = [];
      chars = 0;
    }
    batch.push(p);
    chars += size;
  }
  if (batch.length > 0) batches.push(batch);
  return batches;
}
