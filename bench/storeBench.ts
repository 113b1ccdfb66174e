// The local store under a realistic load, through the real command layer:
// 10,000 notes with 2 KB bodies in Latin and Cyrillic, a few tags each and
// some notebooks. Shared by the test-host and the in-app benchmark.
import { makeNote, makeNotebook, makeTag } from "../core/store/item";
import { LocalStore } from "../core/store/localStore";
import type { SqlDriver } from "../core/store/types";
import { mulberry32 } from "../core/store/testing";

export const STORE_BENCH_NOTES = [10_000, 50_000] as const;
const BATCH = 500;
const NOTEBOOKS = 30;
const TAGS = 20;
const BODY_LENGTH = 2048;
const SEARCHES = 100;
const REPEATS = 20;
const T0 = 1_700_000_000_000;

export interface Timing {
  medianMs: number;
  p95Ms: number;
}

export interface StoreFigures {
  notes: number;
  putSeconds: number;
  putPerSecond: number;
  listNotes: Timing & { rows: number };
  counts: Timing;
  search: Timing & { meanHits: number };
}

const LATIN = "ba be bi bo bu da de di do du fa fe fi ga ge go ka ke ki ko la le li lo ma me mi mo na ne ni no pa pe pi ra re ri ro sa se si so ta te ti to va ve vi".split(" ");
const CYRILLIC = "ба бе би бо бу да де ди до ду жа же ка ке ки ко ла ле ли ло ма ме ми мо на не ни но па пе пи ра ре ри ро са се си со та тё ти то ва вё ви".split(" ");

function vocabulary(random: () => number, size: number): string[] {
  const words = new Set<string>();
  while (words.size < size) {
    const syllables = random() < 0.5 ? LATIN : CYRILLIC;
    const n = 2 + Math.floor(random() * 3);
    let word = "";
    for (let i = 0; i < n; i++) word += syllables[Math.floor(random() * syllables.length)];
    words.add(word);
  }
  return [...words];
}

/** Words drawn as in natural text: a few very common, most rare (Zipf). */
function wordSampler(random: () => number, words: string[]): () => string {
  const cumulative: number[] = [];
  let total = 0;
  for (let rank = 1; rank <= words.length; rank++) cumulative.push((total += 1 / rank));
  return () => {
    const x = random() * total;
    let lo = 0;
    let hi = cumulative.length - 1;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (cumulative[mid]! < x) lo = mid + 1;
      else hi = mid;
    }
    return words[lo]!;
  };
}

function text(random: () => number, word: () => string, length: number): string {
  let out = "";
  while (out.length < length) out += word() + (random() < 0.1 ? ".\n" : " ");
  return out.slice(0, length);
}

function timing(samples: number[]): Timing {
  const sorted = [...samples].sort((a, b) => a - b);
  const at = (p: number) => sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))]!;
  return { medianMs: at(0.5), p95Ms: at(0.95) };
}

async function repeat(times: number, now: () => number, run: () => Promise<unknown>): Promise<number[]> {
  const samples: number[] = [];
  for (let i = 0; i < times; i++) {
    const t0 = now();
    await run();
    samples.push(now() - t0);
  }
  return samples;
}

export interface StoreBenchOptions {
  /** How many notes to store; the first 10,000 are the same in every size. */
  notes?: number;
  /** Told just before the timed puts begin and just after they end. */
  onPhase?: (phase: "put" | "after-put") => void;
}

export async function runStoreBench(driver: SqlDriver, now: () => number, options: StoreBenchOptions = {}): Promise<StoreFigures> {
  const noteCount = options.notes ?? STORE_BENCH_NOTES[0];
  const random = mulberry32(46);
  const word = wordSampler(random, vocabulary(random, 20_000));
  const store = await LocalStore.open(driver);
  await store.wipe();

  const id = (kind: number, n: number) => `${String(kind).padStart(8, "0")}-0000-4000-8000-${String(n).padStart(12, "0")}`;
  const notebookIds = Array.from({ length: NOTEBOOKS }, (_, i) => id(2, i));
  const tagIds = Array.from({ length: TAGS }, (_, i) => id(3, i));
  await store.transact(async (tx) => {
    for (const nb of notebookIds) await tx.put(nb, { current: makeNotebook({ title: nb }, { id: nb, now: T0 }), base: null, pending: null });
    for (const tag of tagIds) await tx.put(tag, { current: makeTag({ name: tag }, { id: tag, now: T0 }), base: null, pending: null });
  });

  const notes = Array.from({ length: noteCount }, (_, i) =>
    makeNote(
      {
        notebookId: random() < 0.2 ? null : notebookIds[Math.floor(random() * NOTEBOOKS)]!,
        title: text(random, word, 30).trim(),
        body: text(random, word, BODY_LENGTH),
        tagIds: Array.from({ length: Math.floor(random() * 4) }, () => tagIds[Math.floor(random() * TAGS)]!),
      },
      { id: id(1, i), now: T0 + i },
    ),
  );
  options.onPhase?.("put");
  const putStart = now();
  for (let from = 0; from < noteCount; from += BATCH) {
    await store.transact(async (tx) => {
      for (const note of notes.slice(from, from + BATCH)) {
        await tx.put(note.id, { current: note, base: null, pending: { changeId: null, sent: [] } });
      }
    });
  }
  const putSeconds = (now() - putStart) / 1000;
  options.onPhase?.("after-put");

  let rows = 0;
  const listSamples = await repeat(REPEATS, now, async () => {
    rows = (await store.listNotes()).length;
  });
  const countSamples = await repeat(REPEATS, now, () => store.counts());

  // What a user types to find a note they remember: the starts of two of its words.
  const queries = Array.from({ length: SEARCHES }, () => {
    const note = notes[Math.floor(random() * noteCount)]!;
    const its = note.body.split(/[\s.]+/).filter((w) => w.length >= 3);
    const prefix = () => {
      const w = its[Math.floor(random() * its.length)]!;
      return w.slice(0, 3 + Math.floor(random() * (w.length - 2)));
    };
    return `${prefix()} ${prefix()}`;
  });
  let hits = 0;
  const searchSamples: number[] = [];
  for (const query of queries) {
    const t0 = now();
    hits += (await store.search(query)).length;
    searchSamples.push(now() - t0);
  }

  return {
    notes: noteCount,
    putSeconds,
    putPerSecond: noteCount / putSeconds,
    listNotes: { ...timing(listSamples), rows },
    counts: timing(countSamples),
    search: { ...timing(searchSamples), meanHits: hits / SEARCHES },
  };
}

export function formatStoreFigures(where: string, f: StoreFigures): string {
  const ms = (t: Timing) => `median ${t.medianMs.toFixed(1)} ms, p95 ${t.p95Ms.toFixed(1)} ms`;
  return [
    `${where}: store put of ${f.notes} notes in transactions of ${BATCH}: ${f.putSeconds.toFixed(2)} s (${Math.round(f.putPerSecond)} notes/s)`,
    `${where}: store listNotes of all notes (${f.listNotes.rows} rows): ${ms(f.listNotes)}`,
    `${where}: store counts: ${ms(f.counts)}`,
    `${where}: store search, ${SEARCHES} two-word prefix queries (${f.search.meanHits.toFixed(1)} hits on average, limit 100): ${ms(f.search)}`,
  ].join("\n");
}
