// Helpers for the store's tests against the test host.
import type { Item } from "./item";
import type { ItemEntry, Row, SqlDriver, Statement } from "./types";

/** A driver that remembers every statement it passed on, and how many calls carried them. */
export function recordingDriver(inner: SqlDriver): SqlDriver & { statements: string[]; calls: number } {
  const recorder = {
    statements: [] as string[],
    calls: 0,
    execute(sql: string, params: unknown[] = []) {
      recorder.statements.push(sql);
      recorder.calls += 1;
      return inner.execute(sql, params);
    },
    ...(inner.executeBatch && {
      executeBatch(batch: Statement[]) {
        recorder.statements.push(...batch.map((s) => s.sql));
        recorder.calls += 1;
        return inner.executeBatch!(batch);
      },
    }),
  };
  return recorder;
}

export function fresh<T extends Item>(current: T): ItemEntry<T> {
  return { current, base: null, pending: { changeId: null, sent: [] } };
}

export async function rows(driver: SqlDriver, sql: string, params: unknown[] = []): Promise<Row[]> {
  return driver.execute(sql, params);
}

export async function tableNames(driver: SqlDriver): Promise<string[]> {
  const found = await driver.execute(
    "SELECT name FROM sqlite_master WHERE type IN ('table', 'index') AND name NOT LIKE 'sqlite_%' AND name NOT LIKE 'notes_fts_%' ORDER BY name",
  );
  return found.map((r) => String(r.name));
}

/** A clock the test moves by hand. */
export function manualClock(start: number): { now: () => number; advance(ms: number): void; set(ms: number): void } {
  let time = start;
  return {
    now: () => time,
    advance(ms) {
      time += ms;
    },
    set(ms) {
      time = ms;
    },
  };
}

/** Repeatable bytes for ids and nonces (xorshift32): never for real keys. */
export function seededRandom(seed: number): (length: number) => Uint8Array {
  let state = seed >>> 0 || 1;
  return (length) => {
    const out = new Uint8Array(length);
    for (let i = 0; i < length; i += 1) {
      state ^= state << 13;
      state >>>= 0;
      state ^= state >>> 17;
      state ^= state << 5;
      state >>>= 0;
      out[i] = state & 0xff;
    }
    return out;
  };
}

/** Repeatable numbers in [0, 1) (mulberry32): small, fast and the same everywhere. */
export function mulberry32(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
