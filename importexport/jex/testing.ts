// Builds tar archives for tests, header by header, so a test can break any field.

export interface TarEntry {
  name: string;
  data?: Uint8Array | string;
  /** Type flag character; "0" by default. */
  type?: string;
  /** Header name prefix (ustar form). */
  prefix?: string;
  /** Size field written as is instead of the data's length. */
  sizeField?: Uint8Array;
  /** Added to the correct checksum. */
  checksumDelta?: number;
}

const enc = new TextEncoder();

function put(block: Uint8Array, at: number, text: string): void {
  block.set(enc.encode(text), at);
}

export function tarHeader(entry: TarEntry, size: number): Uint8Array {
  const h = new Uint8Array(512);
  put(h, 0, entry.name);
  put(h, 100, "0000644\0");
  if (entry.sizeField) h.set(entry.sizeField, 124);
  else put(h, 124, `${size.toString(8).padStart(11, "0")}\0`);
  put(h, 136, "00000000000\0");
  h[156] = (entry.type ?? "0").charCodeAt(0);
  put(h, 257, "ustar\0");
  put(h, 263, "00");
  if (entry.prefix) put(h, 345, entry.prefix);
  let sum = 0;
  for (let i = 0; i < 512; i++) sum += i >= 148 && i < 156 ? 32 : (h[i] as number);
  put(h, 148, `${(sum + (entry.checksumDelta ?? 0)).toString(8).padStart(6, "0")}\0 `);
  return h;
}

export function tar(entries: TarEntry[], { end = true }: { end?: boolean } = {}): Uint8Array {
  const parts: Uint8Array[] = [];
  for (const entry of entries) {
    const data = typeof entry.data === "string" ? enc.encode(entry.data) : (entry.data ?? new Uint8Array());
    parts.push(tarHeader(entry, data.length));
    const padded = new Uint8Array(Math.ceil(data.length / 512) * 512);
    padded.set(data);
    parts.push(padded);
  }
  if (end) parts.push(new Uint8Array(1024));
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

/** The text of one Joplin item file. */
export function joplinItem(title: string, body: string | null, props: Record<string, string | number>): string {
  const lines = Object.entries(props).map(([k, v]) => `${k}: ${v}`);
  const head = body === null ? title : `${title}\n\n${body}`;
  return `${head}\n\n${lines.join("\n")}`;
}
