// The store's search through the test host over the list benchmarks'
// generated notes (every query matches most of them, a worst case), and the
// statements inside it timed alone: the ranking step by itself, and the
// index's own ranked scan with its snippets, the form it replaced, for
// comparison. Prints figures; asserts nothing about speed.
import { it } from "vitest";
import { LocalStore } from "../core/store/localStore";
import { matchExpression, queryTerms } from "../core/store/search";
import { useFileHost } from "../ui/testing/fileHost";
import { seedGeneratedNotes } from "../ui/notelist/harness/generatedNotes";

const host = useFileHost();
const REPEATS = 15;
const QUERIES = ["riv", "сад", "morn", "письм", "свёк", "quiet win"];
const LIMIT = 200;

const RANKING = `SELECT notes_fts.rowid AS rid, bm25(notes_fts, 10.0, 1.0) AS score FROM notes_fts
  WHERE notes_fts MATCH ?1 AND notes_fts.rowid NOT IN (SELECT rid FROM note_list WHERE trashed_at IS NOT NULL)
  ORDER BY score, rid LIMIT ?2`;
const INDEX_RANKED = `SELECT i.id, i.parent_id, i.title, i.preview, i.tag_ids, i.created_at, i.updated_at, i.pinned_at, i.trashed_at, i.rid,
    snippet(notes_fts, 1, char(1), char(2), '…', 12) AS snippet
  FROM notes_fts CROSS JOIN note_list i ON i.rid = notes_fts.rowid
  WHERE notes_fts MATCH ?1 AND notes_fts.rank MATCH 'bm25(10.0, 1.0)' AND i.trashed_at IS NULL
  ORDER BY notes_fts.rank LIMIT ?2`;

const percentile = (sorted: number[], p: number) => sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))] ?? NaN;
const figures = (samples: number[]) => {
  const sorted = [...samples].sort((a, b) => a - b);
  return `p50 ${percentile(sorted, 50).toFixed(1).padStart(6)} ms  p95 ${percentile(sorted, 95).toFixed(1).padStart(6)} ms`;
};

async function timed(run: () => Promise<unknown>): Promise<number[]> {
  const samples: number[] = [];
  for (let i = 0; i < REPEATS; i++) {
    const t0 = performance.now();
    await run();
    samples.push(performance.now() - t0);
  }
  return samples;
}

// IW_SEARCH_BENCH_NOTES=10000 measures one size alone.
const sizes = process.env.IW_SEARCH_BENCH_NOTES ? [Number(process.env.IW_SEARCH_BENCH_NOTES)] : [10_000, 50_000];

it.each(sizes.map((n) => [n]))("measures search over %i notes through the test host", async (notes) => {
  await host.freshDatabase();
  const driver = host.platform.driver;
  const store = await LocalStore.open(driver);
  await seedGeneratedNotes(driver, notes);
  const all = { search: [] as number[], ranking: [] as number[], indexRanked: [] as number[] };
  const lines: string[] = [];
  for (const query of QUERIES) {
    const params = [matchExpression(queryTerms(query)), LIMIT];
    await store.search(query, LIMIT);
    const search = await timed(() => store.search(query, LIMIT));
    const ranking = await timed(() => driver.execute(RANKING, params));
    const indexRanked = await timed(() => driver.execute(INDEX_RANKED, params));
    all.search.push(...search);
    all.ranking.push(...ranking);
    all.indexRanked.push(...indexRanked);
    lines.push(`  ${query.padEnd(10)} search ${figures(search)}   ranking alone ${figures(ranking)}   index-ranked with snippets ${figures(indexRanked)}`);
  }
  process.stdout.write(
    `search over ${notes} notes (test host, ${LIMIT} hits, ${REPEATS} runs a query)\n${lines.join("\n")}\n` +
      `  all queries: search ${figures(all.search)}; the ranking step alone ${figures(all.ranking)}; ` +
      `the index's own ranked scan with the same snippets ${figures(all.indexRanked)}\n`,
  );
});
