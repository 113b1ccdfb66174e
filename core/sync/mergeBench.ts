// Figures for merging long bodies: two shapes, each at 10k and 100k lines, so
// the growth shows whether the line matcher stays near linear.
import { mergeBody } from "./merge";

export interface BodyBenchFigure {
  shape: string;
  lines: number;
  medianMs: number;
  conflict: boolean;
}

/** Reproducible pseudo-random numbers, so every run merges the same bodies. */
function lcg(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (Math.imul(state, 1_664_525) + 1_013_904_223) >>> 0;
    return state / 2 ** 32;
  };
}

/** Base lines: all distinct, or with one line text repeated every tenth line. */
function baseLines(count: number, repeated: boolean): string[] {
  return Array.from({ length: count }, (_, i) => (repeated && i % 10 === 5 ? "- [ ] todo" : `line ${i} of the note`));
}

/**
 * One side's scattered edits: about one line in a thousand is changed,
 * removed or preceded by an inserted line. The two sides edit disjoint
 * thousands, so the merge succeeds and has to walk the whole body.
 */
function edited(base: readonly string[], side: 0 | 1, seed: number): string[] {
  const random = lcg(seed);
  const out: string[] = [];
  for (let i = 0; i < base.length; i++) {
    const block = Math.floor(i / 1000);
    const offset = i % 1000;
    if (block % 2 === side && offset > 10 && offset < 990 && random() < 0.002) {
      const action = Math.floor(random() * 3);
      if (action === 0) out.push(`${base[i]} (edited ${side})`);
      else if (action === 1) out.push(`inserted ${side}:${i}`, base[i]!);
      // action 2 drops the line
      continue;
    }
    out.push(base[i]!);
  }
  return out;
}

export function runBodyBench(now: () => number, sizes: readonly number[] = [10_000, 50_000, 100_000], repeats = 5): BodyBenchFigure[] {
  const figures: BodyBenchFigure[] = [];
  for (const [shape, repeated] of [["distinct lines", false], ["one line repeated", true]] as const) {
    for (const lines of sizes) {
      const o = baseLines(lines, repeated);
      const base = o.join("\n");
      const local = edited(o, 0, lines + 1).join("\n");
      const remote = edited(o, 1, lines + 2).join("\n");
      const times: number[] = [];
      let conflict = false;
      for (let r = 0; r < repeats; r++) {
        const t0 = now();
        conflict = mergeBody(base, local, remote).conflict;
        times.push(now() - t0);
      }
      times.sort((a, b) => a - b);
      figures.push({ shape, lines, medianMs: times[Math.floor(times.length / 2)]!, conflict });
    }
  }
  return figures;
}

export function formatBodyBench(figures: readonly BodyBenchFigure[]): string {
  return figures
    .map((f) => `mergeBody ${f.shape.padEnd(18)} ${String(f.lines).padStart(7)} lines  ${f.medianMs.toFixed(1).padStart(8)} ms${f.conflict ? "  (conflict)" : ""}`)
    .join("\n");
}
