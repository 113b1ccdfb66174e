// Value rules every reader shares: times, character entities and broken
// notebook trees.
import type { BundleNotebook } from "./bundle";

const MAX_TIME_MS = 8.64e15;

function inRange(ms: number): number | undefined {
  return Number.isFinite(ms) && ms > 0 && ms <= MAX_TIME_MS ? ms : undefined;
}

const ISO_LIKE =
  /^(\d{4})-(\d{2})-(\d{2})[ Tt](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?\s*(Z|z|[+-]\d{2}:?\d{2})?$/;

/** A time in milliseconds since the epoch, or undefined when the value gives none. */
export function readTime(value: unknown): number | undefined {
  if (typeof value === "number") return inRange(value);
  if (typeof value !== "string") return undefined;
  const text = value.trim();
  if (text === "") return undefined;
  if (/^\d{10,}$/.test(text)) {
    const n = Number(text);
    return inRange(text.length === 10 ? n * 1000 : n);
  }
  const m = ISO_LIKE.exec(text);
  if (m) {
    const [, y, mo, d, h, mi, s, frac, zone] = m;
    const ms = frac ? Math.floor(Number(`0.${frac}`) * 1000) : 0;
    let t = Date.UTC(Number(y), Number(mo) - 1, Number(d), Number(h), Number(mi), s ? Number(s) : 0, ms);
    if (zone && zone.toUpperCase() !== "Z") {
      const sign = zone.startsWith("-") ? -1 : 1;
      const digits = zone.slice(1).replace(":", "");
      const offset = (Number(digits.slice(0, 2)) * 60 + Number(digits.slice(2, 4))) * 60_000;
      t -= sign * offset;
    }
    return inRange(t);
  }
  return inRange(Date.parse(text));
}

const NAMED: Record<string, string> = {
  amp: "&", lt: "<", gt: ">", quot: '"', apos: "'", nbsp: " ",
  copy: "©", reg: "®", trade: "™", hellip: "…", mdash: "—", ndash: "–",
  laquo: "«", raquo: "»", lsquo: "‘", rsquo: "’", ldquo: "“", rdquo: "”",
  bull: "•", middot: "·", euro: "€", deg: "°", times: "×", divide: "÷",
  plusmn: "±", para: "¶", sect: "§", pound: "£", yen: "¥", cent: "¢",
};

function fromCodePoint(cp: number): string | null {
  if (!Number.isFinite(cp) || cp <= 0 || cp > 0x10ffff) return null;
  if (cp >= 0xd800 && cp <= 0xdfff) return null;
  if (cp === 160) return " ";
  return String.fromCodePoint(cp);
}

export function decodeEntities(text: string): string {
  if (!text.includes("&")) return text;
  return text.replace(/&(?:#(\d+)|#[xX]([0-9a-fA-F]+)|([a-zA-Z]+));/g, (whole, dec, hex, name) => {
    if (dec !== undefined) return fromCodePoint(dec.length > 8 ? Infinity : Number(dec)) ?? whole;
    if (hex !== undefined) return fromCodePoint(hex.length > 7 ? Infinity : parseInt(hex, 16)) ?? whole;
    return Object.prototype.hasOwnProperty.call(NAMED, name) ? (NAMED[name] as string) : whole;
  });
}

/**
 * Parent keys that name no notebook of the bundle become null; a chain of
 * parents that comes back on itself is cut where it closes, with a warning.
 * Keys in `earlier` (notebooks already settled, of an earlier part) are kept
 * as parents and end a chain. Changes the notebooks in place.
 */
export function breakNotebookCycles(
  notebooks: BundleNotebook[],
  warnings: string[],
  earlier: { has(key: string): boolean } = new Set(),
): void {
  const byKey = new Map<string, BundleNotebook>();
  for (const nb of notebooks) if (!byKey.has(nb.key) && !earlier.has(nb.key)) byKey.set(nb.key, nb);
  for (const nb of notebooks) if (nb.parentKey !== null && !byKey.has(nb.parentKey) && !earlier.has(nb.parentKey)) nb.parentKey = null;
  const settled = new Set<BundleNotebook>();
  for (const start of notebooks) {
    const chain: BundleNotebook[] = [];
    const onChain = new Set<BundleNotebook>();
    let cur: BundleNotebook | undefined = start;
    while (cur && !settled.has(cur)) {
      if (onChain.has(cur)) {
        warnings.push(`notebook cycle broken at "${cur.title}"`);
        for (let i = chain.indexOf(cur); i < chain.length; i++) (chain[i] as BundleNotebook).parentKey = null;
        break;
      }
      chain.push(cur);
      onChain.add(cur);
      cur = cur.parentKey === null ? undefined : byKey.get(cur.parentKey);
    }
    for (const nb of chain) settled.add(nb);
  }
}
