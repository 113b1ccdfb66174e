// The store benchmark's statements, recorded as the page sends them, and the
// floor program that replays them on the database alone (Node only).
import { execFileSync } from "node:child_process";
import { createWriteStream, existsSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import type { Row, SqlDriver, Statement } from "../core/store/types";

const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), "..");
export const FLOOR_BINARY = join(repoRoot, "build/bench/iw_store_floor");

export function recordingPath(notes: number): string {
  return join(repoRoot, `build/bench/store-statements-${notes}.jsonl`);
}

type Phase = "setup" | "put" | "done";

/** Passes every statement on and keeps those of the set-up and the timed puts. */
export function statementRecorder(inner: SqlDriver) {
  // Encoded only when saved: a megabyte of JSON text per call would
  // otherwise be timed as the store's own work.
  const kept: { phase: Phase; sql: string; params: unknown[] }[] = [];
  let phase: Phase = "setup";
  const keep = (sql: string, params: unknown[]) => {
    if (phase !== "done") kept.push({ phase, sql, params });
  };
  const driver: SqlDriver = {
    execute(sql: string, params: unknown[] = []): Promise<Row[]> {
      keep(sql, params);
      return inner.execute(sql, params);
    },
    ...(inner.executeBatch && {
      executeBatch(statements: Statement[]): Promise<Row[][]> {
        for (const s of statements) keep(s.sql, s.params);
        return inner.executeBatch!(statements);
      },
    }),
  };
  return {
    driver,
    onPhase(next: "put" | "after-put") {
      phase = next === "put" ? "put" : "done";
    },
    async save(path: string): Promise<void> {
      const out = createWriteStream(path);
      for (const entry of kept) if (!out.write(JSON.stringify(entry) + "\n")) await new Promise((r) => out.once("drain", r));
      await new Promise<void>((done, failed) => out.end((error?: Error | null) => (error ? failed(error) : done())));
    },
  };
}

export interface FloorFigures {
  statements: number;
  /** Prepare, bind, step and finalize of every timed statement. */
  sqlSeconds: number;
  /** The same through the host's SQL execution, JSON text in and out. */
  hostSeconds: number;
  /** Processor time of each, which a busy machine disturbs less than the clock. */
  sqlCpuSeconds: number;
  hostCpuSeconds: number;
}

export function runFloor(recording: string): FloorFigures {
  if (!existsSync(FLOOR_BINARY)) throw new Error(`${FLOOR_BINARY} is missing: build first`);
  return JSON.parse(execFileSync(FLOOR_BINARY, [recording], { encoding: "utf8" })) as FloorFigures;
}

export function formatFloor(where: string, notes: number, putSeconds: number, floor: FloorFigures): string {
  return (
    `floor: the ${floor.statements} statements of the put of ${notes} notes on the database alone: ${floor.sqlSeconds.toFixed(2)} s ` +
    `(processor ${floor.sqlCpuSeconds.toFixed(2)} s; through the host's SQL execution ${floor.hostSeconds.toFixed(2)} s, ` +
    `processor ${floor.hostCpuSeconds.toFixed(2)} s); ` +
    `${where} takes ${(putSeconds / floor.sqlSeconds).toFixed(2)}x the floor`
  );
}
