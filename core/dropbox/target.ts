// The user's Dropbox as a sync backend. Items, the key envelope and the
// attachment blobs are files in the app's folder; Dropbox's conditional
// upload (add, or update of an expected rev) is the compare-and-set the
// engine relies on. The program's own item revision lives inside each file.
// Blobs are never deleted here, so the engine keeps every blob it uploaded.
import { NetworkError, ProtocolError } from "../errors";
import type { KeyEnvelopeRecord, PutKeyEnvelopeResult } from "../keys/target";
import type { HttpFetch } from "../sync/http";
import { isObject } from "../sync/http";
import {
  BLOB_ID_PATTERN,
  DEFAULT_PULL_LIMIT,
  ITEM_ID_PATTERN,
  MAX_BLOB_BYTES,
  MAX_ITEM_BLOB_CHARS,
  type PullPage,
  type PushChange,
  type PushResult,
  type RemoteItem,
  type SyncTarget,
} from "../sync/target";
import { DropboxApi, type TokenFunction, type WriteMode, conflictError, conflictSummary } from "./api";
import type { DropboxEndpoints } from "./endpoints";
import {
  type ItemFile,
  type KeysFile,
  decodeCacheEntry,
  decodeItemFile,
  decodeKeysFile,
  encodeCacheEntry,
  encodeItemFile,
  encodeKeysFile,
} from "./files";

export const CURSOR_PREFIX = "dbx1:";
export const MAX_LIST_LIMIT = 2_000;
export const MAX_WRITE_ATTEMPTS = 5;
const READ_GROUP = 4;
const KEYS_PATH = "/keys.json";

/** The store's key-value table as the target sees it (keys already under "dbx:"). */
export interface DropboxKv {
  get(key: string): Promise<string | null>;
  set(key: string, value: string | null): Promise<void>;
}

/** A key-value table whose every key is put under `prefix`. */
export function prefixedKv(store: { getKv(key: string): Promise<string | null>; setKv(key: string, value: string | null): Promise<void> }, prefix = "dbx:"): DropboxKv {
  return {
    get: (key) => store.getKv(prefix + key),
    set: (key, value) => store.setKv(prefix + key, value),
  };
}

export interface DropboxTargetOptions {
  token: TokenFunction;
  kv: DropboxKv;
  fetch: HttpFetch;
  endpoints?: DropboxEndpoints;
}

type ReadItem = { dropboxRev: string; file: ItemFile | "unreadable" } | null;
type ReadKeys = { dropboxRev: string; file: KeysFile | "unreadable" } | null;

const itemPath = (id: string) => `/items/${id}`;
const cacheKey = (id: string) => `dbx:item:${id}`;

function checkBlobId(blobId: string): void {
  if (!BLOB_ID_PATTERN.test(blobId)) throw new ProtocolError("bad blobId");
}

export class DropboxTarget implements SyncTarget {
  private readonly api: DropboxApi;
  private readonly kv: DropboxKv;

  constructor(options: DropboxTargetOptions) {
    this.api = new DropboxApi({ token: options.token, fetch: options.fetch, endpoints: options.endpoints });
    this.kv = options.kv;
  }

  private async readItem(id: string): Promise<ReadItem> {
    const found = await this.api.download(itemPath(id));
    if (found === null) return null;
    const file = decodeItemFile(found.bytes);
    if (file === null) return { dropboxRev: found.rev, file: "unreadable" };
    await this.kv.set(cacheKey(id), encodeCacheEntry({ rev: file.rev, dropboxRev: found.rev }));
    return { dropboxRev: found.rev, file };
  }

  private async readKeys(): Promise<ReadKeys> {
    const found = await this.api.download(KEYS_PATH);
    if (found === null) return null;
    return { dropboxRev: found.rev, file: decodeKeysFile(found.bytes) ?? "unreadable" };
  }

  async pull(request: { cursor: string | null; limit: number }): Promise<PullPage> {
    const limit = Math.min(MAX_LIST_LIMIT, Math.max(1, Math.trunc(request.limit || DEFAULT_PULL_LIMIT)));
    let dropboxCursor: string | null = null;
    if (request.cursor !== null) {
      if (!request.cursor.startsWith(CURSOR_PREFIX)) throw new ProtocolError("bad cursor");
      dropboxCursor = request.cursor.slice(CURSOR_PREFIX.length) || null;
    }

    let listing: unknown = null;
    if (dropboxCursor !== null) {
      const answer = await this.api.rpc("files/list_folder/continue", { cursor: dropboxCursor });
      if (answer.status === 409) {
        if (!conflictSummary(answer.answer).startsWith("reset")) throw conflictError(answer.answer);
        dropboxCursor = null;
      } else {
        listing = answer.json;
      }
    }
    if (dropboxCursor === null) {
      const answer = await this.api.rpc("files/list_folder", { path: "/items", recursive: false, include_deleted: false, limit });
      if (answer.status === 409) {
        if (conflictSummary(answer.answer).startsWith("path/not_found")) return { items: [], cursor: CURSOR_PREFIX, hasMore: false };
        throw conflictError(answer.answer);
      }
      listing = answer.json;
    }
    if (!isObject(listing) || !Array.isArray(listing.entries) || typeof listing.cursor !== "string") {
      throw new ProtocolError("dropbox: bad list_folder response");
    }

    const ids = listing.entries
      .filter((entry): entry is Record<string, unknown> => isObject(entry) && entry[".tag"] === "file")
      .map((entry) => entry.name)
      .filter((name): name is string => typeof name === "string" && ITEM_ID_PATTERN.test(name));
    const items: RemoteItem[] = [];
    for (let at = 0; at < ids.length; at += READ_GROUP) {
      const group = ids.slice(at, at + READ_GROUP);
      const read = await Promise.all(group.map((id) => this.readItem(id)));
      group.forEach((id, index) => {
        const found = read[index];
        if (!found) return;
        if (found.file === "unreadable") items.push({ id, rev: 0, blob: "" });
        else items.push({ id, rev: found.file.rev, blob: found.file.blob });
      });
    }
    return { items, cursor: CURSOR_PREFIX + listing.cursor, hasMore: listing.has_more === true };
  }

  async push(request: { changes: PushChange[] }): Promise<{ results: PushResult[] }> {
    const results: PushResult[] = [];
    for (const change of request.changes) results.push(await this.pushOne(change));
    return { results };
  }

  private async pushOne(change: PushChange): Promise<PushResult> {
    if (change.blob.length > MAX_ITEM_BLOB_CHARS) throw new ProtocolError("blob too large");
    const { id, baseRev, changeId } = change;
    const path = itemPath(id);
    const rev = baseRev + 1;
    const content = encodeItemFile({ rev, changeId, blob: change.blob });

    let mode: WriteMode | null = null;
    if (baseRev === 0) {
      mode = { ".tag": "add" };
    } else {
      const cached = decodeCacheEntry(await this.kv.get(cacheKey(id)));
      if (cached !== null && cached.rev === baseRev) mode = { ".tag": "update", update: cached.dropboxRev };
    }

    for (let attempt = 0; attempt < MAX_WRITE_ATTEMPTS; attempt += 1) {
      if (mode === null) {
        const found = await this.readItem(id);
        if (found === null) {
          mode = { ".tag": "add" };
        } else if (found.file !== "unreadable" && found.file.changeId === changeId) {
          // An earlier attempt wrote it and its answer was lost.
          return { id, status: "accepted", rev: found.file.rev };
        } else if (found.file !== "unreadable" && found.file.rev === baseRev) {
          mode = { ".tag": "update", update: found.dropboxRev };
        } else {
          const current = found.file === "unreadable" ? { id, rev: 0, blob: "" } : { id, rev: found.file.rev, blob: found.file.blob };
          return { id, status: "conflict", current };
        }
      }
      const written = await this.api.upload(path, content, mode);
      if (written.written) {
        await this.kv.set(cacheKey(id), encodeCacheEntry({ rev, dropboxRev: written.rev }));
        return { id, status: "accepted", rev };
      }
      mode = null;
    }
    throw new NetworkError(`dropbox: too much contention on ${id}`);
  }

  async getKeyEnvelope(): Promise<KeyEnvelopeRecord | null> {
    const found = await this.readKeys();
    if (found === null) return null;
    if (found.file === "unreadable") throw new ProtocolError("dropbox: unreadable keys.json");
    return { envelope: found.file.envelope, version: found.file.version };
  }

  async putKeyEnvelope(request: { envelope: string; expectedVersion: number }): Promise<PutKeyEnvelopeResult> {
    const record = { envelope: request.envelope, version: request.expectedVersion + 1 };
    const content = encodeKeysFile(record);
    let mode: WriteMode | null = request.expectedVersion === 0 ? { ".tag": "add" } : null;
    const readable = (found: NonNullable<ReadKeys>): KeysFile => {
      if (found.file === "unreadable") throw new ProtocolError("dropbox: unreadable keys.json");
      return found.file;
    };

    for (let attempt = 0; attempt < MAX_WRITE_ATTEMPTS; attempt += 1) {
      if (mode === null) {
        const found = await this.readKeys();
        if (found === null) return { stored: false, record: null };
        const file = readable(found);
        if (file.version !== request.expectedVersion) return { stored: false, record: file };
        mode = { ".tag": "update", update: found.dropboxRev };
      }
      const written = await this.api.upload(KEYS_PATH, content, mode);
      if (written.written) return { stored: true, record };
      if (request.expectedVersion === 0) {
        const found = await this.readKeys();
        if (found === null) {
          mode = { ".tag": "add" };
          continue;
        }
        return { stored: false, record: readable(found) };
      }
      mode = null;
    }
    throw new NetworkError("dropbox: too much contention on keys.json");
  }

  async putBlob(blobId: string, bytes: Uint8Array): Promise<void> {
    checkBlobId(blobId);
    if (bytes.length > MAX_BLOB_BYTES) throw new ProtocolError("blob too large");
    // A refusal means the file is there already: blob ids name their content.
    await this.api.upload(`/blobs/${blobId}`, bytes, { ".tag": "add" });
  }

  async getBlob(blobId: string): Promise<Uint8Array | null> {
    checkBlobId(blobId);
    const found = await this.api.download(`/blobs/${blobId}`);
    return found === null ? null : found.bytes;
  }
}
