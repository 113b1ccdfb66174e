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

/**
 * Positions of one line text in Y, with the ones held by a current candidate
 * marked. For a text that repeats often, nearly all positions before the
 * current row are held, so a plain scan for the next free one would make the
 * whole match quadratic; the tree finds it in logarithmic steps.
 */
interface PositionList {
  readonly positions: number[];
  /** Counts of free positions: leaves from `size` on, padding leaves 0. */
  tree: Int32Array | null;
  size: number;
}

function buildTree(list: PositionList): void {
  let size = 1;
  while (size < list.positions.length) size *= 2;
  const tree = new Int32Array(2 * size);
  for (let q = 0; q < list.positions.length; q++) tree[size + q] = 1;
  for (let node = size - 1; node >= 1; node--) tree[node] = tree[2 * node]! + tree[2 * node + 1]!;
  list.tree = tree;
  list.size = size;
}

function setFree(list: PositionList, q: number, free: boolean): void {
  const tree = list.tree;
  if (tree === null) return;
  let node = list.size + q;
  const delta = (free ? 1 : 0) - tree[node]!;
  if (delta === 0) return;
  for (; node >= 1; node >>= 1) tree[node]! += delta;
}

/** Index of the first free position at or after list index `from`, or -1. */
function firstFree(list: PositionList, from: number, used: Uint8Array): number {
  const { positions, tree } = list;
  if (from >= positions.length) return -1;
  if (tree === null) {
    for (let q = from; q < positions.length; q++) if (used[positions[q]!] === 0) return q;
    return -1;
  }
  let node = list.size + from;
  if (tree[node]! > 0) return from;
  // Climb until a right sibling holds a free leaf, then descend to its leftmost one.
  while (node > 1) {
    if ((node & 1) === 0 && tree[node + 1]! > 0) {
      node += 1;
      while (node < list.size) node = tree[2 * node]! > 0 ? 2 * node : 2 * node + 1;
      return node - list.size;
    }
    node >>= 1;
  }
  return -1;
}

/** First list index whose position is greater than `y`. */
function firstAbove(positions: readonly number[], y: number): number {
  let lo = 0;
  let hi = positions.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (positions[mid]! > y) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

/** Largest candidate index at or after `from` whose Y position is below `j`. */
function lastBelow(candidates: readonly LcsPair[], from: number, j: number): number {
  let lo = from;
  let hi = candidates.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >>> 1;
    if (candidates[mid]!.yIndex < j) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

/**
 * The matched pairs of a longest common subsequence of `x` and `y`, as the
 * last pair with its chain back to the sentinel pair (-1, -1).
 */
export function longestCommonSubsequence(x: readonly string[], y: readonly string[]): LcsPair {
  let last: LcsPair = { xIndex: -1, yIndex: -1, chain: null };
  let prefix = 0;
  while (prefix < x.length && prefix < y.length && x[prefix] === y[prefix]) {
    last = { xIndex: prefix, yIndex: prefix, chain: last };
    prefix++;
  }

  const lists = new Map<string, PositionList>();
  // For each Y position from the prefix on: its list and its index in that list.
  const listOf: PositionList[] = new Array<PositionList>(y.length);
  const indexInList = new Int32Array(y.length);
  for (let j = prefix; j < y.length; j++) {
    const line = y[j]!;
    let list = lists.get(line);
    if (list === undefined) {
      list = { positions: [], tree: null, size: 0 };
      lists.set(line, list);
    }
    indexInList[j] = list.positions.length;
    list.positions.push(j);
    listOf[j] = list;
  }
  for (const list of lists.values()) if (list.positions.length > SCAN_LIMIT) buildTree(list);

  const used = new Uint8Array(y.length);
  const mark = (pair: LcsPair, isUsed: boolean): void => {
    const j = pair.yIndex;
    if (j < prefix) return;
    used[j] = isUsed ? 1 : 0;
    setFree(listOf[j]!, indexInList[j]!, !isUsed);
  };
  const candidates: LcsPair[] = [last];
  const store = (index: number, pair: LcsPair): void => {
    if (index === candidates.length) {
      candidates.push(pair);
    } else {
      mark(candidates[index]!, false);
      candidates[index] = pair;
    }
    mark(pair, true);
  };

  for (let i = prefix; i < x.length; i++) {
    const list = lists.get(x[i]!);
    if (list === undefined) continue;
    const { positions } = list;
    let k = 0;
    let pending = candidates[0]!;
    let cursor = 0;
    for (;;) {
      const from = Math.max(cursor, firstAbove(positions, candidates[k]!.yIndex));
      const q = firstFree(list, from, used);
      if (q < 0) break;
      const j = positions[q]!;
      const d = lastBelow(candidates, k, j);
      const pair: LcsPair = { xIndex: i, yIndex: j, chain: candidates[d]! };
      store(k, pending);
      k = d + 1;
      pending = pair;
      if (k === candidates.length) break;
      cursor = q + 1;
    }
    store(k, pending);
  }
  return candidates[candidates.length - 1]!;
}
