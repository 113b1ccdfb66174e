// Longest common subsequence of two line arrays by the candidate method of
// Hunt and McIlroy. Every device must pick the same subsequence among equally
// long ones, or the same three bodies would merge differently on two Macs, so
// the walk below is fixed step for step; only its lookups are tuned.

/** One matched pair of the subsequence, linked back to the pair before it. */
export interface LcsPair {
  readonly xIndex: number;
  readonly yIndex: number;
  readonly chain: LcsPair | null;
}

/** Lists longer than this get a tree of counts; shorter ones are scanned. */
const SCAN_LIMIT = 16;

/** A growable array of 32-bit integers: long bodies make too many pairs for one object each. */
class IntList {
  data: Int32Array;
  length = 0;

  constructor(capacity: number) {
    this.data = new Int32Array(Math.max(16, capacity));
  }

  push(value: number): number {
    if (this.length === this.data.length) {
      const grown = new Int32Array(this.data.length * 2);
      grown.set(this.data);
      this.data = grown;
    }
    this.data[this.length] = value;
    return this.length++;
  }
}

/**
 * The positions of each line text in Y (from the prefix on), all texts in one
 * flat array, with the positions held by a current candidate marked. For a
 * text that repeats often, nearly all positions before the current row are
 * held, so a plain scan for the next free one would make the whole match
 * quadratic; texts listed more than SCAN_LIMIT times get a tree of counts
 * instead: a complete binary tree over the list, sized to the next power of
 * two, each node holding how many free positions lie below it.
 */
class PositionIndex {
  /** Start of each text's list in `positions`; the list ends where the next begins. */
  readonly listStart: Int32Array;
  readonly positions: Int32Array;
  /** For each Y position from the prefix on: its text and its index in that text's list. */
  readonly textAt: Int32Array;
  readonly indexInList: Int32Array;
  /** Per text: offset of its tree in `trees` and the tree's leaf count, or -1. */
  readonly treeAt: Int32Array;
  readonly treeSize: Int32Array;
  readonly trees: Int32Array;
  readonly used: Uint8Array;

  constructor(textAt: Int32Array, texts: number, private readonly prefix: number, yLength: number) {
    this.textAt = textAt;
    const listStart = new Int32Array(texts + 1);
    for (let q = 0; q < textAt.length; q++) listStart[textAt[q]! + 1]!++;
    for (let t = 0; t < texts; t++) listStart[t + 1]! += listStart[t]!;
    const fill = listStart.slice(0, texts);
    const positions = new Int32Array(textAt.length);
    const indexInList = new Int32Array(textAt.length);
    for (let q = 0; q < textAt.length; q++) {
      const t = textAt[q]!;
      indexInList[q] = fill[t]! - listStart[t]!;
      positions[fill[t]!++] = prefix + q;
    }
    this.listStart = listStart;
    this.positions = positions;
    this.indexInList = indexInList;
    this.used = new Uint8Array(yLength);

    this.treeAt = new Int32Array(texts).fill(-1);
    this.treeSize = new Int32Array(texts);
    let poolSize = 0;
    for (let t = 0; t < texts; t++) {
      const count = listStart[t + 1]! - listStart[t]!;
      if (count <= SCAN_LIMIT) continue;
      let size = 1;
      while (size < count) size *= 2;
      this.treeAt[t] = poolSize;
      this.treeSize[t] = size;
      poolSize += 2 * size;
    }
    this.trees = new Int32Array(poolSize);
    for (let t = 0; t < texts; t++) {
      const at = this.treeAt[t]!;
      if (at < 0) continue;
      const size = this.treeSize[t]!;
      const count = listStart[t + 1]! - listStart[t]!;
      for (let q = 0; q < count; q++) this.trees[at + size + q] = 1;
      for (let node = size - 1; node >= 1; node--) this.trees[at + node] = this.trees[at + 2 * node]! + this.trees[at + 2 * node + 1]!;
    }
  }

  setUsed(j: number, isUsed: boolean): void {
    if (j < this.prefix) return;
    this.used[j] = isUsed ? 1 : 0;
    const q = j - this.prefix;
    const t = this.textAt[q]!;
    const at = this.treeAt[t]!;
    if (at < 0) return;
    let node = this.treeSize[t]! + this.indexInList[q]!;
    const delta = (isUsed ? 0 : 1) - this.trees[at + node]!;
    if (delta === 0) return;
    for (; node >= 1; node >>= 1) this.trees[at + node]! += delta;
  }

  /** Index in `positions` of text t's first position above y, at or after `from`, that no candidate holds; or -1. */
  nextFree(t: number, from: number, y: number): number {
    const begin = this.listStart[t]!;
    const end = this.listStart[t + 1]!;
    const positions = this.positions;
    let lo = Math.max(from, begin);
    let hi = end;
    while (lo < hi) {
      const mid = (lo + hi) >>> 1;
      if (positions[mid]! > y) hi = mid;
      else lo = mid + 1;
    }
    if (lo >= end) return -1;
    const at = this.treeAt[t]!;
    if (at < 0) {
      for (let q = lo; q < end; q++) if (this.used[positions[q]!] === 0) return q;
      return -1;
    }
    const trees = this.trees;
    const size = this.treeSize[t]!;
    let node = size + (lo - begin);
    if (trees[at + node]! > 0) return lo;
    // Climb until a right sibling holds a free leaf, then descend to its leftmost one.
    while (node > 1) {
      if ((node & 1) === 0 && trees[at + node + 1]! > 0) {
        node += 1;
        while (node < size) node = trees[at + 2 * node]! > 0 ? 2 * node : 2 * node + 1;
        return begin + node - size;
      }
      node >>= 1;
    }
    return -1;
  }
}

/**
 * Line texts as small integers, the same text the same number across all the
 * arrays given. A table of its own rather than a Map: on bodies of a hundred
 * thousand lines the Map's inserts cost more than the whole match.
 */
export function internLines(...arrays: readonly (readonly string[])[]): { ids: Int32Array[]; texts: number } {
  let total = 0;
  for (const lines of arrays) total += lines.length;
  let capacity = 16;
  while (capacity < 2 * total) capacity *= 2;
  const mask = capacity - 1;
  const slots = new Int32Array(capacity).fill(-1);
  const texts: string[] = [];
  const hashes = new Int32Array(total);
  const ids = arrays.map((lines) => {
    const out = new Int32Array(lines.length);
    for (let i = 0; i < lines.length; i++) {
      const line = lines[i]!;
      // FNV-1a over the UTF-16 code units, then a final mix for the low bits.
      let hash = 0x811c9dc5 | 0;
      for (let c = 0; c < line.length; c++) hash = Math.imul(hash ^ line.charCodeAt(c), 0x01000193);
      hash ^= hash >>> 15;
      for (let slot = hash & mask; ; slot = (slot + 1) & mask) {
        const t = slots[slot]!;
        if (t < 0) {
          slots[slot] = texts.length;
          hashes[texts.length] = hash;
          out[i] = texts.length;
          texts.push(line);
          break;
        }
        if (hashes[t] === hash && texts[t] === line) {
          out[i] = t;
          break;
        }
      }
    }
    return out;
  });
  return { ids, texts: texts.length };
}

/** The matched pairs in ascending order, without the sentinel. */
export interface LcsMatches {
  xIndex: Int32Array;
  yIndex: Int32Array;
}

/** The candidate walk over interned lines; `texts` bounds the ids. */
export function lcsOfIds(x: Int32Array, y: Int32Array, texts: number): LcsMatches {
  let prefix = 0;
  while (prefix < x.length && prefix < y.length && x[prefix] === y[prefix]) prefix++;

  const index = new PositionIndex(y.subarray(prefix), texts, prefix, y.length);

  // Pairs after the prefix live in three parallel lists; chain -1 leads to
  // the last prefix pair (or the sentinel when there is no prefix).
  const pairX = new IntList(1024);
  const pairY = new IntList(1024);
  const pairChain = new IntList(1024);
  const ROOT = -1;
  // Current candidates by index: the pair and its Y position.
  const candPair = new IntList(1024);
  const candY = new IntList(1024);
  candPair.push(ROOT);
  candY.push(prefix - 1);

  const store = (k: number, pair: number, yIndex: number): void => {
    if (k === candPair.length) {
      candPair.push(pair);
      candY.push(yIndex);
    } else {
      index.setUsed(candY.data[k]!, false);
      candPair.data[k] = pair;
      candY.data[k] = yIndex;
    }
    index.setUsed(yIndex, true);
  };

  for (let i = prefix; i < x.length; i++) {
    const t = x[i]!;
    if (index.listStart[t] === index.listStart[t + 1]) continue;
    let k = 0;
    let pendingPair = candPair.data[0]!;
    let pendingY = candY.data[0]!;
    let cursor = 0;
    for (;;) {
      const q = index.nextFree(t, cursor, candY.data[k]!);
      if (q < 0) break;
      const j = index.positions[q]!;
      // Largest candidate at or after k whose Y position is below j.
      let lo = k;
      let hi = candY.length - 1;
      while (lo < hi) {
        const mid = (lo + hi + 1) >>> 1;
        if (candY.data[mid]! < j) lo = mid;
        else hi = mid - 1;
      }
      const pair = pairX.push(i);
      pairY.push(j);
      pairChain.push(candPair.data[lo]!);
      store(k, pendingPair, pendingY);
      k = lo + 1;
      pendingPair = pair;
      pendingY = j;
      if (k === candPair.length) break;
      cursor = q + 1;
    }
    store(k, pendingPair, pendingY);
  }

  let tailLength = 0;
  for (let p = candPair.data[candPair.length - 1]!; p !== ROOT; p = pairChain.data[p]!) tailLength++;
  const xIndex = new Int32Array(prefix + tailLength);
  const yIndex = new Int32Array(prefix + tailLength);
  for (let p = 0; p < prefix; p++) xIndex[p] = yIndex[p] = p;
  let at = prefix + tailLength;
  for (let p = candPair.data[candPair.length - 1]!; p !== ROOT; p = pairChain.data[p]!) {
    at--;
    xIndex[at] = pairX.data[p]!;
    yIndex[at] = pairY.data[p]!;
  }
  return { xIndex, yIndex };
}

/**
 * The matched pairs of a longest common subsequence of `x` and `y`, as the
 * last pair with its chain back to the sentinel pair (-1, -1).
 */
export function longestCommonSubsequence(x: readonly string[], y: readonly string[]): LcsPair {
  const { ids, texts } = internLines(x, y);
  const matches = lcsOfIds(ids[0]!, ids[1]!, texts);
  let last: LcsPair = { xIndex: -1, yIndex: -1, chain: null };
  for (let p = 0; p < matches.xIndex.length; p++) last = { xIndex: matches.xIndex[p]!, yIndex: matches.yIndex[p]!, chain: last };
  return last;
}
