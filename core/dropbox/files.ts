// The program's own files in the app's Dropbox folder and the local cache of
// which Dropbox rev holds which item revision.

export interface ItemFile {
  rev: number;
  changeId: string;
  blob: string;
}

export interface KeysFile {
  envelope: string;
  version: number;
}

const encoder = new TextEncoder();
const decoder = new TextDecoder("utf-8", { fatal: true });

function parse(bytes: Uint8Array): Record<string, unknown> | null {
  try {
    const value: unknown = JSON.parse(decoder.decode(bytes));
    return value !== null && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

export function encodeItemFile(file: ItemFile): Uint8Array {
  return encoder.encode(JSON.stringify({ v: 1, rev: file.rev, changeId: file.changeId, blob: file.blob }));
}

/** Null when the file is not one this program wrote in a form it reads. */
export function decodeItemFile(bytes: Uint8Array): ItemFile | null {
  const value = parse(bytes);
  if (value === null || value.v !== 1) return null;
  const { rev, changeId, blob } = value;
  if (typeof rev !== "number" || !Number.isInteger(rev) || rev < 1) return null;
  if (typeof changeId !== "string" || typeof blob !== "string") return null;
  return { rev, changeId, blob };
}

export function encodeKeysFile(file: KeysFile): Uint8Array {
  return encoder.encode(JSON.stringify({ v: 1, envelope: file.envelope, version: file.version }));
}

export function decodeKeysFile(bytes: Uint8Array): KeysFile | null {
  const value = parse(bytes);
  if (value === null || value.v !== 1) return null;
  const { envelope, version } = value;
  if (typeof version !== "number" || !Number.isInteger(version) || typeof envelope !== "string") return null;
  return { envelope, version };
}

export interface CacheEntry {
  rev: number;
  dropboxRev: string;
}

export function encodeCacheEntry(entry: CacheEntry): string {
  return `${entry.rev}:${entry.dropboxRev}`;
}

export function decodeCacheEntry(value: string | null): CacheEntry | null {
  if (value === null) return null;
  const colon = value.indexOf(":");
  if (colon < 1) return null;
  const head = value.slice(0, colon);
  if (!/^-?\d+$/.test(head)) return null;
  return { rev: Number(head), dropboxRev: value.slice(colon + 1) };
}
