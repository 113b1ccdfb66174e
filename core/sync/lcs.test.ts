import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { type LcsPair, longestCommonSubsequence } from "./lcs";

const SEED = 20_240_917;

function pairs(last: LcsPair): [number, number][] {
  const out: [number, number][] = [];
  for (let p: LcsPair | null = last; p !== null; p = p.chain) out.push([p.xIndex, p.yIndex]);
  return out.reverse();
}

function lcsLength(x: readonly string[], y: readonly string[]): number {
  const row = new Array<number>(y.length + 1).fill(0);
  for (let i = 1; i <= x.length; i++) {
    let diagonal = 0;
    for (let j = 1; j <= y.length; j++) {
      const above = row[j]!;
      row[j] = x[i - 1] === y[j - 1] ? diagonal + 1 : Math.max(row[j]!, row[j - 1]!);
      diagonal = above;
    }
  }
  return row[y.length]!;
}

/** The same candidate walk with plain scans and no tree, to check the fast lookups choose alike. */
function scanningLcs(x: readonly string[], y: readonly string[]): LcsPair {
  let last: LcsPair = { xIndex: -1, yIndex: -1, chain: null };
  let p = 0;
  for (; p < x.length && p < y.length && x[p] === y[p]; p++) last = { xIndex: p, yIndex: p, chain: last };
  const candidates: LcsPair[] = [last];
  const isUsed = (j: number) => candidates.some((c) => c.yIndex === j);
  for (let i = p; i < x.length; i++) {
    const list = y.flatMap((line, j) => (j >= p && line === x[i] ? [j] : []));
    let k = 0;
    let pending = candidates[0]!;
    let cursor = 0;
    for (;;) {
      const q = list.findIndex((j, at) => at >= cursor && j > candidates[k]!.yIndex && !isUsed(j));
      if (q < 0) break;
      const j = list[q]!;
      let d = k;
      while (d + 1 < candidates.length && candidates[d + 1]!.yIndex < j) d++;
      const pair = { xIndex: i, yIndex: j, chain: candidates[d]! };
      candidates[k] = pending;
      k = d + 1;
      pending = pair;
      if (k === candidates.length) break;
      cursor = q + 1;
    }
    candidates[k] = pending;
  }
  return candidates[candidates.length - 1]!;
}

const lines = (alphabet: string[], minLength: number, maxLength: number) =>
  fc.array(fc.constantFrom(...alphabet), { minLength, maxLength });

describe("longestCommonSubsequence", () => {
  it("returns a common subsequence as long as the quadratic reference finds", () => {
    fc.assert(
      fc.property(lines(["a", "b", "c", ""], 0, 14), lines(["a", "b", "c", ""], 0, 14), (x, y) => {
        const chain = pairs(longestCommonSubsequence(x, y));
        expect(chain[0]).toEqual([-1, -1]);
        for (let k = 1; k < chain.length; k++) {
          const [xi, yi] = chain[k]!;
          const [px, py] = chain[k - 1]!;
          expect(xi).toBeGreaterThan(px);
          expect(yi).toBeGreaterThan(py);
          expect(x[xi]).toBe(y[yi]);
        }
        expect(chain.length - 1).toBe(lcsLength(x, y));
      }),
      { seed: SEED, numRuns: 400 },
    );
  });

  it("chooses the same pairs through the tree of counts as a plain scan would", () => {
    // Two texts over 40 to 90 lines repeat more than 16 times, so the tree is used.
    fc.assert(
      fc.property(lines(["x", "y"], 40, 90), lines(["x", "y"], 40, 90), (x, y) => {
        expect(pairs(longestCommonSubsequence(x, y))).toEqual(pairs(scanningLcs(x, y)));
      }),
      { seed: SEED, numRuns: 150 },
    );
  });

  it("matches the common prefix pair by pair and handles empty inputs", () => {
    expect(pairs(longestCommonSubsequence(["a", "b", "c"], ["a", "b", "d"]))).toEqual([[-1, -1], [0, 0], [1, 1]]);
    expect(pairs(longestCommonSubsequence([], ["a"]))).toEqual([[-1, -1]]);
    expect(pairs(longestCommonSubsequence(["a"], []))).toEqual([[-1, -1]]);
  });
});
