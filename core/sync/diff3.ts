// Line-based three-way merge in the manner of diff3: two diffs against the
// common base, grouped into regions that one side changed alone (taken as
// they are) and regions both sides touched (kept only when both made the very
// same change).
import { internLines, lcsOfIds } from "./lcs";

/** A run of lines that differs between X and Y. */
export interface DiffHunk {
  xStart: number;
  xLength: number;
  yStart: number;
  yLength: number;
}

export interface Diff3Hunk {
  side: "a" | "b";
  oStart: number;
  oLength: number;
  abStart: number;
  abLength: number;
}

export type Diff3Region =
  | { stable: true; side: "a" | "o" | "b"; start: number; length: number }
  | {
      stable: false;
      aStart: number;
      aLength: number;
      oStart: number;
      oLength: number;
      bStart: number;
      bLength: number;
    };

export interface Diff3Conflict {
  a: string[];
  aIndex: number;
  o: string[];
  oIndex: number;
  b: string[];
  bIndex: number;
}

export type Diff3Chunk = { ok: string[] } | { conflict: Diff3Conflict };

/** The runs of lines outside a longest common subsequence, in ascending order. */
export function diffIndices(x: readonly string[], y: readonly string[]): DiffHunk[] {
  const { ids, texts } = internLines(x, y);
  return diffIndicesOfIds(ids[0]!, ids[1]!, texts);
}

function diffIndicesOfIds(x: Int32Array, y: Int32Array, texts: number): DiffHunk[] {
  const { xIndex, yIndex } = lcsOfIds(x, y, texts);
  const hunks: DiffHunk[] = [];
  let i = x.length;
  let j = y.length;
  // From the last matched pair back to the sentinel (-1, -1).
  for (let p = xIndex.length - 1; p >= -1; p--) {
    const px = p >= 0 ? xIndex[p]! : -1;
    const py = p >= 0 ? yIndex[p]! : -1;
    const xLength = i - px - 1;
    const yLength = j - py - 1;
    if (xLength > 0 || yLength > 0) hunks.push({ xStart: px + 1, xLength, yStart: py + 1, yLength });
    i = px;
    j = py;
  }
  return hunks.reverse();
}

function sideHunks(side: "a" | "b", o: Int32Array, ab: Int32Array, texts: number): Diff3Hunk[] {
  return diffIndicesOfIds(o, ab, texts).map((h) => ({ side, oStart: h.xStart, oLength: h.xLength, abStart: h.yStart, abLength: h.yLength }));
}

/** Where one side's lines cover the base range [oStart, oEnd) of a region. */
function sideSpan(hunks: readonly Diff3Hunk[], oStart: number, oEnd: number): { start: number; length: number } {
  let sStart = Infinity;
  let sEnd = -Infinity;
  let oMin = Infinity;
  let oMax = -Infinity;
  for (const h of hunks) {
    sStart = Math.min(sStart, h.abStart);
    sEnd = Math.max(sEnd, h.abStart + h.abLength);
    oMin = Math.min(oMin, h.oStart);
    oMax = Math.max(oMax, h.oStart + h.oLength);
  }
  const start = sStart + (oStart - oMin);
  return { start, length: sEnd + (oEnd - oMax) - start };
}

export function diff3MergeRegions(a: readonly string[], o: readonly string[], b: readonly string[]): Diff3Region[] {
  // Array sort is stable, so at one base position the a-hunks stay first.
  const { ids, texts } = internLines(a, o, b);
  const [aIds, oIds, bIds] = ids as [Int32Array, Int32Array, Int32Array];
  const hunks = [...sideHunks("a", oIds, aIds, texts), ...sideHunks("b", oIds, bIds, texts)].sort((h1, h2) => h1.oStart - h2.oStart);
  const regions: Diff3Region[] = [];
  let p = 0;
  let next = 0;
  while (next < hunks.length) {
    const first = hunks[next++]!;
    const regionStart = first.oStart;
    let regionEnd = first.oStart + first.oLength;
    const members = [first];
    while (next < hunks.length && hunks[next]!.oStart <= regionEnd) {
      const h = hunks[next++]!;
      regionEnd = Math.max(regionEnd, h.oStart + h.oLength);
      members.push(h);
    }
    if (regionStart > p) regions.push({ stable: true, side: "o", start: p, length: regionStart - p });
    if (members.length === 1) {
      if (first.abLength > 0) regions.push({ stable: true, side: first.side, start: first.abStart, length: first.abLength });
    } else {
      const aSpan = sideSpan(members.filter((h) => h.side === "a"), regionStart, regionEnd);
      const bSpan = sideSpan(members.filter((h) => h.side === "b"), regionStart, regionEnd);
      regions.push({
        stable: false,
        aStart: aSpan.start,
        aLength: aSpan.length,
        oStart: regionStart,
        oLength: regionEnd - regionStart,
        bStart: bSpan.start,
        bLength: bSpan.length,
      });
    }
    p = regionEnd;
  }
  if (p < o.length) regions.push({ stable: true, side: "o", start: p, length: o.length - p });
  return regions;
}

function sameLines(x: readonly string[], xStart: number, y: readonly string[], yStart: number, length: number): boolean {
  for (let k = 0; k < length; k++) if (x[xStart + k] !== y[yStart + k]) return false;
  return true;
}

function appendLines(target: string[], source: readonly string[], start: number, length: number): void {
  // One push per line: spreading a long body into push() overflows the stack.
  for (let k = start; k < start + length; k++) target.push(source[k]!);
}

export function diff3Merge(a: readonly string[], o: readonly string[], b: readonly string[]): Diff3Chunk[] {
  const chunks: Diff3Chunk[] = [];
  const lines = { a, o, b };
  let ok: string[] | null = null;
  const openOk = (): string[] => (ok ??= []);
  const closeOk = (): void => {
    if (ok !== null && ok.length > 0) chunks.push({ ok });
    ok = null;
  };
  for (const region of diff3MergeRegions(a, o, b)) {
    if (region.stable) {
      appendLines(openOk(), lines[region.side], region.start, region.length);
    } else if (region.aLength === region.bLength && sameLines(a, region.aStart, b, region.bStart, region.aLength)) {
      appendLines(openOk(), a, region.aStart, region.aLength);
    } else {
      closeOk();
      chunks.push({
        conflict: {
          a: a.slice(region.aStart, region.aStart + region.aLength),
          aIndex: region.aStart,
          o: o.slice(region.oStart, region.oStart + region.oLength),
          oIndex: region.oStart,
          b: b.slice(region.bStart, region.bStart + region.bLength),
          bIndex: region.bStart,
        },
      });
    }
  }
  closeOk();
  return chunks;
}
