// What a sync backend offers the engine, and the limits both sides keep to.
import type { KeyEnvelopeStore } from "../keys/target";

export { MAX_ATTACHMENT_BYTES } from "../store/notesRepo";

export const BLOB_ID_PATTERN = /^[0-9a-f]{64}$/;
export const ITEM_ID_PATTERN = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;
export const MAX_BLOB_BYTES = 10_489_897;
export const MAX_ITEM_BLOB_CHARS = 2_097_152;
export const MAX_PUSH_CHANGES = 100;
export const DEFAULT_PULL_LIMIT = 200;
export const MAX_PULL_LIMIT = 500;

export interface RemoteItem {
  id: string;
  rev: number;
  /** The sealed item text. */
  blob: string;
}

export interface PullPage {
  items: RemoteItem[];
  cursor: string;
  hasMore: boolean;
}

export interface PushChange {
  id: string;
  baseRev: number;
  changeId: string;
  blob: string;
}

export type PushResult =
  | { id: string; status: "accepted"; rev: number }
  | { id: string; status: "conflict"; current: RemoteItem }
  | { id: string; status: string; [field: string]: unknown };

export interface SyncTarget extends KeyEnvelopeStore {
  pull(request: { cursor: string | null; limit: number }): Promise<PullPage>;
  push(request: { changes: PushChange[] }): Promise<{ results: PushResult[] }>;
  putBlob(blobId: string, bytes: Uint8Array): Promise<void>;
  /** Null when the backend does not have it. */
  getBlob(blobId: string): Promise<Uint8Array | null>;
  /** Backends that cannot delete blobs leave this out. */
  deleteBlob?(blobId: string, options: { ifSeq: number }): Promise<void>;
}
