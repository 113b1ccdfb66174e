// Default-parameter password hashes in the page's worker, and how long the
// page thread went without running a task meanwhile (a 5 ms timer that
// notes the longest gap between its ticks).
import { DEFAULT_KDF } from "../core/keys/kdfParams";
import { createWorkerPasswordHash } from "../core/keys/pwhashWorker";

export interface PasswordHashFigures {
  firstMs: number;
  /** The median of the hashes after the first, each in a worker of its own as always. */
  medianMs: number;
  longestGapMs: number;
}

// One hash is at the mercy of whatever else the machine does; the median of a
// few is what gets compared with native libsodium's median.
const REPEATS = 5;

export async function runPasswordHashBench(now: () => number): Promise<PasswordHashFigures> {
  // The bench measures the worker: falling back to the page thread would
  // measure something else, so it fails instead.
  const hash = createWorkerPasswordHash(undefined, () => Promise.reject(new Error("the hash worker failed")), { spare: true });
  const request = {
    password: new TextEncoder().encode("correct horse battery staple"),
    salt: new Uint8Array(16).fill(7),
    ops: DEFAULT_KDF.ops,
    mem: DEFAULT_KDF.mem,
    len: 32,
  };
  let last = now();
  let longestGapMs = 0;
  const timer = setInterval(() => {
    const t = now();
    longestGapMs = Math.max(longestGapMs, t - last);
    last = t;
  }, 5);
  try {
    const t0 = now();
    await hash(request);
    const firstMs = now() - t0;
    const samples: number[] = [];
    for (let i = 0; i < REPEATS; i++) {
      const t = now();
      await hash(request);
      samples.push(now() - t);
    }
    samples.sort((a, b) => a - b);
    return { firstMs, medianMs: samples[Math.floor(REPEATS / 2)]!, longestGapMs };
  } finally {
    clearInterval(timer);
  }
}

export function formatPasswordHashFigures(where: string, f: PasswordHashFigures): string {
  return (
    `${where}: password hash ops 3 / 64 MiB in the worker: first ${f.firstMs.toFixed(0)} ms (worker start included), ` +
    `then median of ${REPEATS} ${f.medianMs.toFixed(0)} ms; longest page-thread gap ${f.longestGapMs.toFixed(0)} ms`
  );
}
