// Bridge figures measured through the platform object, the way the page's own
// code reaches the host: a tiny call's round trip, note-like inserts one
// statement per call inside one transaction, and blob throughput.
import type { Platform } from "../ui/platform";

export interface BridgeFigures {
  select1: { calls: number; meanMs: number; medianBatchMeanMs: number; p95BatchMeanMs: number };
  inserts: { statements: number; seconds: number; statementsPerSecond: number };
  blobs: { sizeBytes: number; putMBps: number; getMBps: number }[];
}

const SELECT_CALLS = 5000;
// The page clock may tick in whole milliseconds, so single calls are timed in
// batches whose means still resolve a fraction of a millisecond.
const BATCH = 50;
const NOTES = 10_000;

function percentile(sorted: number[], p: number): number {
  return sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))]!;
}

// Reproducible filler text for note bodies.
function body(seed: number, length: number): string {
  const words = ["ink", "warden", "заметка", "note", "garden", "тетрадь", "list", "plan", "идея", "draft"];
  let x = seed * 2654435761 >>> 0;
  let out = "";
  while (out.length < length) {
    x = (x * 1103515245 + 12345) >>> 0;
    out += words[x % words.length] + " ";
  }
  return out.slice(0, length);
}

async function timeSelect1(platform: Platform, now: () => number) {
  const batchMeans: number[] = [];
  const start = now();
  for (let b = 0; b < SELECT_CALLS / BATCH; b++) {
    const t0 = now();
    for (let i = 0; i < BATCH; i++) await platform.driver.execute("SELECT 1");
    batchMeans.push((now() - t0) / BATCH);
  }
  const total = now() - start;
  batchMeans.sort((a, b) => a - b);
  return {
    calls: SELECT_CALLS,
    meanMs: total / SELECT_CALLS,
    medianBatchMeanMs: percentile(batchMeans, 0.5),
    p95BatchMeanMs: percentile(batchMeans, 0.95),
  };
}

async function timeInserts(platform: Platform, now: () => number) {
  const sql = platform.driver;
  await sql.execute("DROP TABLE IF EXISTS bench_notes");
  await sql.execute("DROP TABLE IF EXISTS bench_notes_fts");
  await sql.execute("CREATE TABLE bench_notes (id TEXT PRIMARY KEY, title TEXT, body TEXT, updated INTEGER)");
  await sql.execute("CREATE VIRTUAL TABLE bench_notes_fts USING fts5(title, body, tokenize = 'unicode61 remove_diacritics 2')");
  const start = now();
  await sql.execute("BEGIN");
  for (let i = 0; i < NOTES; i++) {
    const title = `Note ${i}`;
    const text = body(i, 2048);
    await sql.execute("INSERT INTO bench_notes (id, title, body, updated) VALUES (?, ?, ?, ?)", [
      `note-${i}`, title, text, 1_767_225_600_000 + i,
    ]);
    await sql.execute("INSERT INTO bench_notes_fts (rowid, title, body) VALUES (?, ?, ?)", [i + 1, title, text]);
  }
  await sql.execute("COMMIT");
  const seconds = (now() - start) / 1000;
  const statements = NOTES * 2 + 2;
  await sql.execute("DROP TABLE bench_notes");
  await sql.execute("DROP TABLE bench_notes_fts");
  return { statements, seconds, statementsPerSecond: statements / seconds };
}

async function timeBlob(platform: Platform, now: () => number, sizeBytes: number) {
  const bytes = new Uint8Array(sizeBytes);
  for (let i = 0; i < sizeBytes; i++) bytes[i] = (i * 31 + 7) & 0xff;
  const rounds = sizeBytes > 4 << 20 ? 3 : 10;
  let putMs = 0;
  let getMs = 0;
  for (let r = 0; r < rounds; r++) {
    // Blob ids are 64 hex digits; blobs are written once, so each round gets its own.
    const id = (sizeBytes.toString(16) + r.toString(16)).padStart(64, "b");
    await platform.blobs.delete(id);
    const t0 = now();
    await platform.blobs.put(id, bytes);
    const t1 = now();
    const back = await platform.blobs.get(id);
    const t2 = now();
    if (!back || back.length !== sizeBytes) throw new Error("blob came back wrong");
    putMs += t1 - t0;
    getMs += t2 - t1;
    await platform.blobs.delete(id);
  }
  const mb = (sizeBytes * rounds) / 1e6;
  return { sizeBytes, putMBps: mb / (putMs / 1000), getMBps: mb / (getMs / 1000) };
}

export async function runBridgeBench(platform: Platform, now: () => number): Promise<BridgeFigures> {
  await platform.boot();
  for (let i = 0; i < 200; i++) await platform.driver.execute("SELECT 1"); // warm-up
  return {
    select1: await timeSelect1(platform, now),
    inserts: await timeInserts(platform, now),
    blobs: [await timeBlob(platform, now, 1 << 20), await timeBlob(platform, now, 10 << 20)],
  };
}

export function formatFigures(where: string, f: BridgeFigures): string {
  const lines = [
    `${where}: db_execute "SELECT 1" over ${f.select1.calls} calls: mean ${f.select1.meanMs.toFixed(3)} ms, ` +
      `median of ${BATCH}-call batch means ${f.select1.medianBatchMeanMs.toFixed(3)} ms, p95 ${f.select1.p95BatchMeanMs.toFixed(3)} ms`,
    `${where}: ${f.inserts.statements} note-like statements in one transaction: ${f.inserts.seconds.toFixed(2)} s, ` +
      `${Math.round(f.inserts.statementsPerSecond)} statements/s`,
    ...f.blobs.map(
      (b) =>
        `${where}: blob ${(b.sizeBytes / 1048576).toFixed(0)} MiB: put ${b.putMBps.toFixed(0)} MB/s, get ${b.getMBps.toFixed(0)} MB/s`,
    ),
  ];
  return lines.join("\n");
}
