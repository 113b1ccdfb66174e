// A small tar reader for archives that come from anywhere. Entry data is
// handed out as views into the archive, so a header that declares a huge
// size costs nothing: it is checked against the bytes that are really there.
// Only regular files come out; links, devices and folders are passed over.

export class TarFormatError extends Error {
  constructor() {
    super("Not a valid tar archive");
    this.name = "TarFormatError";
  }
}

export interface TarEntry {
  name: string;
  data: Uint8Array;
}

export interface TarResult {
  entries: TarEntry[];
  warnings: string[];
}

const BLOCK = 512;
const utf8 = new TextDecoder("utf-8");

function isZero(bytes: Uint8Array, from: number, to: number): boolean {
  for (let i = from; i < to; i++) if (bytes[i] !== 0) return false;
  return true;
}

function text(bytes: Uint8Array, from: number, length: number): string {
  let end = from;
  const limit = from + length;
  while (end < limit && bytes[end] !== 0) end++;
  return utf8.decode(bytes.subarray(from, end));
}

/** A header number: base 256 when the high bit of the first byte is set, else octal text; "" is 0, anything unreadable -1. */
export function tarNumber(bytes: Uint8Array, from: number, length: number): number {
  const first = bytes[from] as number;
  if (first & 0x80) {
    let n = first & 0x7f;
    for (let i = from + 1; i < from + length; i++) n = n * 256 + (bytes[i] as number);
    return n;
  }
  const t = text(bytes, from, length).trim();
  if (t === "") return 0;
  return /^[0-7]+$/.test(t) ? parseInt(t, 8) : -1;
}

function checksumOf(bytes: Uint8Array, header: number): number {
  let sum = 0;
  for (let i = 0; i < BLOCK; i++) sum += i >= 148 && i < 156 ? 32 : (bytes[header + i] as number);
  return sum;
}

/** The `path` record of an extended header, if it has a readable one. */
function paxPath(data: Uint8Array): string | null {
  const t = utf8.decode(data);
  let path: string | null = null;
  let pos = 0;
  while (pos < t.length) {
    const space = t.indexOf(" ", pos);
    if (space < 0) break;
    const lengthText = t.slice(pos, space);
    if (!/^\d+$/.test(lengthText)) break;
    const length = Number(lengthText);
    // The length counts bytes; for the ASCII keys that matter a character is a byte,
    // and a record that does not end where it says ends the reading.
    const record = t.slice(space + 1, pos + length);
    if (length <= lengthText.length + 1 || !record.endsWith("\n")) break;
    const eq = record.indexOf("=");
    if (eq > 0 && record.slice(0, eq) === "path") path = record.slice(eq + 1, -1);
    pos += length;
  }
  return path;
}

export function readTar(bytes: Uint8Array): TarResult {
  const entries: TarEntry[] = [];
  const warnings: string[] = [];
  let offset = 0;
  let readAny = false;
  let paxName: string | null = null;
  let longName: string | null = null;
  let ended = false;

  while (bytes.length - offset >= BLOCK) {
    if (isZero(bytes, offset, offset + BLOCK)) {
      ended = true;
      break;
    }
    const stored = tarNumber(bytes, offset + 148, 8);
    if (stored !== checksumOf(bytes, offset)) {
      if (!readAny) throw new TarFormatError();
      warnings.push(`tar: bad header checksum at offset ${offset}, rest of archive skipped`);
      ended = true;
      break;
    }
    const size = tarNumber(bytes, offset + 124, 12);
    if (size < 0) {
      if (!readAny) throw new TarFormatError();
      warnings.push(`tar: bad size at offset ${offset}, rest of archive skipped`);
      ended = true;
      break;
    }
    const dataStart = offset + BLOCK;
    if (size > bytes.length - dataStart) {
      if (!readAny) throw new TarFormatError();
      warnings.push("tar: archive truncated, last entry skipped");
      ended = true;
      break;
    }
    const data = bytes.subarray(dataStart, dataStart + size);
    const header = offset;
    offset = dataStart + Math.ceil(size / BLOCK) * BLOCK;
    readAny = true;

    const flag = bytes[header + 156] === 0 ? "0" : String.fromCharCode(bytes[header + 156] as number);
    if (flag === "x") {
      paxName = paxPath(data);
      continue;
    }
    if (flag === "g" || flag === "K") continue;
    if (flag === "L") {
      longName = text(data, 0, data.length);
      continue;
    }
    let name = text(bytes, header, 100);
    if (text(bytes, header + 257, 6) === "ustar") {
      const prefix = text(bytes, header + 345, 155);
      if (prefix !== "") name = `${prefix}/${name}`;
    }
    name = paxName ?? longName ?? name;
    paxName = null;
    longName = null;
    if (flag === "0") entries.push({ name, data });
  }

  if (!ended && offset < bytes.length && !isZero(bytes, offset, bytes.length)) {
    warnings.push("tar: trailing garbage ignored");
  }
  if (!readAny && !isZero(bytes, 0, bytes.length)) throw new TarFormatError();
  return { entries, warnings };
}
