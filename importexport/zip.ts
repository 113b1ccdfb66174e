// A zip reader for archives that come from anywhere. It trusts the central
// directory only as far as it can check it: every entry is inflated into a
// buffer of its declared size, so a lying header can make it neither
// allocate nor work past that, and the CRC tells whether the data is whole.
import { inflateSync } from "fflate";

export class ZipFormatError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "ZipFormatError";
  }
}

export interface ZipEntry {
  /** The name as stored, decoded. */
  name: string;
  data: Uint8Array;
}

export interface ZipLimits {
  /** Largest uncompressed entry that is unpacked. */
  maxEntryBytes: number;
  /** Largest total of unpacked bytes. */
  maxTotalBytes: number;
  /** Entries the caller does not want are neither inflated nor counted. */
  skip?: (name: string) => boolean;
}

export interface ZipResult {
  entries: ZipEntry[];
  warnings: string[];
}

const EOCD_SIG = 0x06054b50;
const ZIP64_LOCATOR_SIG = 0x07064b50;
const ZIP64_EOCD_SIG = 0x06064b50;
const CENTRAL_SIG = 0x02014b50;
const LOCAL_SIG = 0x04034b50;
const S_IFMT = 0o170000;
const S_IFLNK = 0o120000;
const S_IFDIR = 0o040000;

const CRC_TABLE = (() => {
  const t = new Int32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c;
  }
  return t;
})();

export function crc32(data: Uint8Array): number {
  let c = -1;
  for (let i = 0; i < data.length; i++) c = (CRC_TABLE[(c ^ (data[i] as number)) & 0xff] as number) ^ (c >>> 8);
  return (c ^ -1) >>> 0;
}

const CP437_HIGH =
  "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■ ";

const strictUtf8 = new TextDecoder("utf-8", { fatal: true });

/** A stored name: UTF-8 when flagged or when it is valid UTF-8, else the legacy code page; null when flagged UTF-8 but invalid. */
function decodeName(bytes: Uint8Array, utf8Flag: boolean): string | null {
  try {
    return strictUtf8.decode(bytes);
  } catch {
    if (utf8Flag) return null;
    let s = "";
    for (const b of bytes) s += b < 0x80 ? String.fromCharCode(b) : CP437_HIGH[b - 0x80];
    return s;
  }
}

function findEocd(view: DataView): number {
  const min = Math.max(0, view.byteLength - 22 - 0xffff);
  for (let i = view.byteLength - 22; i >= min; i--) {
    if (view.getUint32(i, true) === EOCD_SIG) return i;
  }
  throw new ZipFormatError("end of central directory not found");
}

function need(view: DataView, offset: number, length: number, what: string): void {
  if (offset < 0 || length < 0 || offset + length > view.byteLength) throw new ZipFormatError(`truncated ${what}`);
}

function u64(view: DataView, offset: number): number {
  const lo = view.getUint32(offset, true);
  const hi = view.getUint32(offset + 4, true);
  if (hi > 0x1fffff) throw new ZipFormatError("size out of range");
  return hi * 0x100000000 + lo;
}

interface CentralEntry {
  name: string | null;
  rawNameLength: number;
  method: number;
  flags: number;
  crc: number;
  compressedSize: number;
  size: number;
  localOffset: number;
  mode: number;
  isDir: boolean;
}

function readCentral(bytes: Uint8Array): CentralEntry[] {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (view.byteLength < 22) throw new ZipFormatError("file too short");
  const eocd = findEocd(view);
  let count = view.getUint16(eocd + 10, true);
  let cdSize = view.getUint32(eocd + 12, true);
  let cdOffset = view.getUint32(eocd + 16, true);
  if ((count === 0xffff || cdOffset === 0xffffffff || cdSize === 0xffffffff) && eocd >= 20) {
    const loc = eocd - 20;
    if (view.getUint32(loc, true) === ZIP64_LOCATOR_SIG) {
      const z = u64(view, loc + 8);
      need(view, z, 56, "zip64 directory");
      if (view.getUint32(z, true) !== ZIP64_EOCD_SIG) throw new ZipFormatError("bad zip64 directory");
      count = u64(view, z + 32);
      cdSize = u64(view, z + 40);
      cdOffset = u64(view, z + 48);
    }
  }
  need(view, cdOffset, cdSize, "central directory");
  const entries: CentralEntry[] = [];
  let p = cdOffset;
  for (let i = 0; i < count; i++) {
    need(view, p, 46, "central directory");
    if (view.getUint32(p, true) !== CENTRAL_SIG) throw new ZipFormatError("bad central directory entry");
    const madeBy = view.getUint16(p + 4, true) >> 8;
    const flags = view.getUint16(p + 8, true);
    const method = view.getUint16(p + 10, true);
    const crc = view.getUint32(p + 16, true);
    let compressedSize = view.getUint32(p + 20, true);
    let size = view.getUint32(p + 24, true);
    const nameLen = view.getUint16(p + 28, true);
    const extraLen = view.getUint16(p + 30, true);
    const commentLen = view.getUint16(p + 32, true);
    const external = view.getUint32(p + 38, true);
    let localOffset = view.getUint32(p + 42, true);
    need(view, p + 46, nameLen + extraLen + commentLen, "central directory");
    const nameBytes = bytes.subarray(p + 46, p + 46 + nameLen);
    // Zip64 sizes live in an extra field, in this order, only for the fields that overflowed.
    let e = p + 46 + nameLen;
    const extraEnd = e + extraLen;
    while (e + 4 <= extraEnd) {
      const id = view.getUint16(e, true);
      const len = view.getUint16(e + 2, true);
      if (id === 0x0001) {
        let q = e + 4;
        const end = Math.min(q + len, extraEnd);
        if (size === 0xffffffff && q + 8 <= end) { size = u64(view, q); q += 8; }
        if (compressedSize === 0xffffffff && q + 8 <= end) { compressedSize = u64(view, q); q += 8; }
        if (localOffset === 0xffffffff && q + 8 <= end) { localOffset = u64(view, q); q += 8; }
      }
      e += 4 + len;
    }
    const mode = madeBy === 3 ? external >>> 16 : 0;
    const name = decodeName(nameBytes, (flags & 0x800) !== 0);
    entries.push({
      name,
      rawNameLength: nameLen,
      method,
      flags,
      crc,
      compressedSize,
      size,
      localOffset,
      mode,
      isDir: (mode & S_IFMT) === S_IFDIR || (name !== null && name.endsWith("/")) || (external & 0x10) !== 0,
    });
    p += 46 + nameLen + extraLen + commentLen;
  }
  return entries;
}

function entryData(bytes: Uint8Array, entry: CentralEntry): Uint8Array {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  need(view, entry.localOffset, 30, "local header");
  if (view.getUint32(entry.localOffset, true) !== LOCAL_SIG) throw new ZipFormatError("bad local header");
  const nameLen = view.getUint16(entry.localOffset + 26, true);
  const extraLen = view.getUint16(entry.localOffset + 28, true);
  const start = entry.localOffset + 30 + nameLen + extraLen;
  need(view, start, entry.compressedSize, "entry data");
  const raw = bytes.subarray(start, start + entry.compressedSize);
  let out: Uint8Array;
  if (entry.method === 0) {
    if (entry.compressedSize !== entry.size) throw new ZipFormatError("stored entry size mismatch");
    out = raw.slice();
  } else if (entry.method === 8) {
    out = inflateBounded(raw, entry.size);
  } else {
    throw new ZipFormatError(`unsupported compression method ${entry.method}`);
  }
  if (crc32(out) !== entry.crc) throw new ZipFormatError("checksum mismatch");
  return out;
}

/**
 * Inflates into exactly `size` bytes. The output buffer has one byte more
 * than declared and inflating stops when it is full, so an entry that
 * inflates past its declared size is caught without inflating the rest.
 */
function inflateBounded(raw: Uint8Array, size: number): Uint8Array {
  let out: Uint8Array;
  try {
    out = inflateSync(raw, { out: new Uint8Array(size + 1) });
  } catch (error) {
    throw new ZipFormatError(error instanceof Error ? error.message : String(error));
  }
  if (out.length > size) throw new ZipFormatError("entry larger than declared");
  if (out.length !== size) throw new ZipFormatError("entry shorter than declared");
  return out;
}

/** Why an entry was left out, for the warning; null when it is unpacked. */
function refusal(entry: CentralEntry): string | null {
  if (entry.name === null) return "skipped, name is not valid UTF-8";
  if ((entry.mode & S_IFMT) === S_IFLNK) return "skipped, symbolic link";
  if (entry.flags & 0x1) return "skipped, encrypted";
  const segments = entry.name.replace(/\\/g, "/").split("/");
  if (segments.includes("..")) return "skipped, path leaves the archive";
  if (/^[A-Za-z]:/.test(entry.name)) return "skipped, absolute path";
  if (entry.name.includes("\u0000")) return "skipped, name is not valid";
  return null;
}

/**
 * Unpacks every file entry. Entries that are too large, symbolic links,
 * encrypted, or named outside the archive are left out with a warning; a
 * damaged archive throws ZipFormatError.
 */
export function readZip(bytes: Uint8Array, limits: ZipLimits): ZipResult {
  const central = readCentral(bytes);
  const entries: ZipEntry[] = [];
  const warnings: string[] = [];
  let total = 0;
  for (const entry of central) {
    if (entry.isDir) continue;
    const label = entry.name ?? `entry ${entries.length + warnings.length + 1}`;
    const why = refusal(entry);
    if (why) {
      warnings.push(`${label}: ${why}`);
      continue;
    }
    if (limits.skip?.(entry.name as string)) continue;
    if (entry.size > limits.maxEntryBytes || total + entry.size > limits.maxTotalBytes) {
      warnings.push(`${label}: skipped, too large`);
      continue;
    }
    const data = entryData(bytes, entry);
    total += data.length;
    entries.push({ name: entry.name as string, data });
  }
  return { entries, warnings };
}
