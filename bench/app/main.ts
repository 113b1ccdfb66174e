// Runs the benchmarks inside the real app and leaves the printed figures in
// the secret store for the runner to read. The page loads twice: once on an
// empty data directory, and once more after the store benchmark has left
// 10,000 notes behind, so that both start-up times are measured from a real
// page load.
import { createPagePlatform } from "../../ui/platform";
import type { Platform } from "../../ui/platform";
import { startUp } from "../../ui/startup/startup";
import { formatFigures, runBridgeBench } from "../bridgeBench";
import { createWorkerReader } from "../../importexport/readerWorker";
import { formatImportFigures, benchVault, runImportBench } from "../importBench";
import { formatSealFigures, runSealBench } from "../keysBench";
import { formatPasswordHashFigures, runPasswordHashBench } from "../pwhashBench";
import { AID_PASSES, type AidPass, runUiBench, seedNotes } from "./uiBench";
import { runAppEnexBench, runAppExportBench } from "../enexAppBench";
import { STORE_BENCH_NOTES, formatStoreFigures, runStoreBench } from "../storeBench";

const RESULT_SECRET = "iw.benchResult.v1";
const PHASE_SECRET = "iw.benchPhase.v1";
const ONLY_SECRET = "iw.benchOnly.v1";
const AIDS_SECRET = "iw.benchAids.v1";
const NOTES_SECRET = "iw.benchNotes.v1";
const TRACE_SECRET = "iw.benchTrace.v1";

interface Result {
  ok: boolean;
  text: string;
  pwhashMs?: number;
  /** Seconds of the timed puts by number of notes, for the runner to set beside the floor. */
  putSeconds?: Record<number, number>;
}

const now = () => performance.now();

async function firstLoad(platform: Platform): Promise<void> {
  const services = await startUp({ platform });
  // performance.now() counts from the page load.
  const readyMs = now();
  const startup = `app: start-up from page load to ready, empty store: ${readyMs.toFixed(0)} ms`;
  const seal = formatSealFigures("app", await runSealBench(services.repo, now));
  const bridge = formatFigures("app", await runBridgeBench(platform, now));
  // The largest store first, so that the page loads again over the usual
  // 10,000 notes.
  const putSeconds: Record<number, number> = {};
  const storeLines: string[] = [];
  for (const notes of [...STORE_BENCH_NOTES].reverse()) {
    const figures = await runStoreBench(platform.driver, now, { notes });
    putSeconds[notes] = figures.putSeconds;
    storeLines.unshift(formatStoreFigures("app", figures));
  }
  const store = storeLines.join("\n");
  const hashFigures = await runPasswordHashBench(now);
  const pwhash = formatPasswordHashFigures("app", hashFigures);
  const partial: Result = { ok: true, text: [startup, seal, bridge, store, pwhash].join("\n"), pwhashMs: hashFigures.medianMs, putSeconds };
  await platform.secrets.set(PHASE_SECRET, JSON.stringify(partial));
  location.reload();
}

async function secondLoad(platform: Platform, partial: Result): Promise<Result> {
  const services = await startUp({ platform });
  const readyMs = now();
  const notes = (await services.store.counts()).total;
  const line = `app: start-up from page load to ready with ${notes} notes: ${readyMs.toFixed(0)} ms`;
  // Before the import adds its notes, so the list holds exactly the store benchmark's.
  const ui = await runUiBench(services, platform, { passes: await aidPasses(platform) });
  // The store benchmark's 10,000 notes, before the imports add theirs.
  const exported = await runAppExportBench(platform, services.repo, now);
  // The reader runs in its worker, as in the import dialog.
  const imported = formatImportFigures("app", await runImportBench(services.repo, createWorkerReader(), benchVault(), now));
  const enex = await runAppEnexBench(platform, services.repo, now);
  return { ...partial, text: `${partial.text}\n${line}\n${ui}\n${exported}\n${imported}\n${enex}` };
}

/** How many notes a part run alone generates (IW_APP_BENCH_NOTES, else 10,000). */
async function generatedNotes(platform: Platform): Promise<number> {
  const asked = Number(await platform.secrets.get(NOTES_SECRET));
  return Number.isInteger(asked) && asked > 0 ? asked : 10_000;
}

/** The export and the Evernote import alone, over generated notes (IW_APP_BENCH_ONLY=importexport). */
async function importExportAlone(platform: Platform): Promise<Result> {
  const services = await startUp({ platform });
  await seedNotes(platform, 10_000);
  const exported = await runAppExportBench(platform, services.repo, now);
  // Read whole first, so that the import in pieces goes into the larger store.
  const whole = await runAppEnexBench(platform, services.repo, now, "whole");
  const enex = await runAppEnexBench(platform, services.repo, now);
  return { ok: true, text: `${exported}\n${whole}\n${enex}` };
}

/**
 * The store's put alone, 10,000 notes, for comparing runs beside the floor
 * (IW_APP_BENCH_ONLY=store); with afterLargest, first the 50,000 and then the
 * 10,000 over its wipe, as in the whole run (IW_APP_BENCH_ONLY=store-after).
 */
async function storeAlone(platform: Platform, afterLargest: boolean): Promise<Result> {
  await startUp({ platform });
  const putSeconds: Record<number, number> = {};
  const lines: string[] = [];
  for (const notes of afterLargest ? [...STORE_BENCH_NOTES].reverse() : [STORE_BENCH_NOTES[0]]) {
    const figures = await runStoreBench(platform.driver, now, { notes });
    putSeconds[notes] = figures.putSeconds;
    lines.push(formatStoreFigures("app", figures));
  }
  return { ok: true, text: lines.join("\n"), putSeconds };
}

/**
 * The list and editor part alone, over generated notes (IW_APP_BENCH_ONLY=ui),
 * only its typing (IW_APP_BENCH_ONLY=typing), or all but the typing (IW_APP_BENCH_ONLY=list).
 */
async function uiAlone(platform: Platform, only: "ui" | "typing" | "list"): Promise<Result> {
  const services = await startUp({ platform });
  await seedNotes(platform, await generatedNotes(platform));
  return {
    ok: true,
    text: await runUiBench(services, platform, {
      typingOnly: only === "typing",
      listOnly: only === "list",
      passes: await aidPasses(platform),
      trace: (await platform.secrets.get(TRACE_SECRET)) === "1",
    }),
  };
}

/** The typing passes the runner asked for (IW_APP_BENCH_AIDS), unknown names refused. */
async function aidPasses(platform: Platform): Promise<AidPass[] | undefined> {
  const asked = await platform.secrets.get(AIDS_SECRET);
  if (asked === null) return undefined;
  const passes = asked.split(",").map((name) => name.trim()).filter((name) => name !== "");
  const unknown = passes.filter((name) => !(AID_PASSES as readonly string[]).includes(name));
  if (unknown.length > 0) throw new Error(`unknown typing passes: ${unknown.join(", ")} (known: ${AID_PASSES.join(", ")})`);
  return passes as AidPass[];
}

async function main(): Promise<void> {
  const platform = createPagePlatform();
  const status = document.getElementById("status")!;
  let result: Result;
  try {
    const phase = await platform.secrets.get(PHASE_SECRET);
    const only = phase === null ? await platform.secrets.get(ONLY_SECRET) : null;
    if (only === "ui" || only === "typing" || only === "list") result = await uiAlone(platform, only);
    else if (only === "importexport") result = await importExportAlone(platform);
    else if (only === "store" || only === "store-after") result = await storeAlone(platform, only === "store-after");
    else if (phase === null) return await firstLoad(platform);
    else result = await secondLoad(platform, JSON.parse(phase) as Result);
  } catch (error) {
    result = { ok: false, text: String(error) };
  }
  status.textContent = result.ok ? "Done" : `Failed: ${result.text}`;
  await platform.secrets.delete(PHASE_SECRET);
  await platform.secrets.set(RESULT_SECRET, JSON.stringify(result));
  await platform.quit();
}

void main();
