// The store's search against a plain statement that says what its answer
// must be: every match ranked by the index's own BM25 order, its snippet put
// back onto the whole stored body.
import { beforeAll, describe, expect, it } from "vitest";
import { useFileHost } from "../../ui/testing/fileHost";
import { makeNote } from "./item";
import { LocalStore } from "./localStore";
import { summaryOf } from "./queries";
import { initRandom } from "./random";
import { matchExpression, queryTerms, restoreSnippet, stripMarkdown } from "./search";
import { fresh, mulberry32 } from "./testing";
import type { SearchHit, SearchScope, SqlDriver } from "./types";

const host = useFileHost();
const driver: SqlDriver = {
  execute: (sql, params) => host.platform.driver.execute(sql, params),
  executeBatch: (statements) => host.platform.driver.executeBatch(statements),
};

const T0 = 1_700_000_000_000;
const ids = (n: number) => `00000000-0000-4000-8000-${String(n).padStart(12, "0")}`;
const [NOTEBOOK, TAG] = [ids(9001), ids(9002)];

const WORDS = [
  ..."garden garage gardener river rivet riverside quiet window morning letter paper light".split(" "),
  ..."ёлка елка Ёлка ёжик Ёж ежевика зелёный зеленый берёза береза свёкла мёд мед сад река письмо".split(" "),
  ..."**ёлка** [берёза](https://example.com/ёж) `мёд` # …".split(" "),
];

/** Notes of mixed words, with copies of earlier notes (equal scores), some in the trash, a notebook and a tag. */
function corpus(count: number) {
  const random = mulberry32(13);
  const pick = (n: number) => Array.from({ length: n }, () => WORDS[Math.floor(random() * WORDS.length)]).join(" ");
  const notes = [];
  for (let i = 0; i < count; i++) {
    const copy = i % 5 === 4 ? notes[Math.floor(random() * notes.length)] : undefined;
    const title = copy?.title ?? pick(1 + Math.floor(random() * 3));
    const body = copy?.body ?? `${pick(5 + Math.floor(random() * 60))}.\n\n${pick(5 + Math.floor(random() * 40))}`;
    const note = makeNote(
      { title, body, notebookId: i % 3 === 0 ? NOTEBOOK : null, tagIds: i % 4 === 0 ? [TAG] : [] },
      { id: ids(i + 1), now: T0 + i },
    );
    notes.push(i % 9 === 8 ? { ...note, trashedAt: T0, trashId: note.id } : note);
  }
  // Folded letters in capitals alone, and a stretch with none at all.
  notes.push(makeNote({ title: "caps", body: "ЁЖИК ЯБЛОКО" }, { id: ids(count + 1), now: T0 }));
  notes.push(makeNote({ title: "plain", body: "garden river, no folded letter" }, { id: ids(count + 2), now: T0 }));
  return notes;
}

async function expected(query: string, limit: number, scope: SearchScope): Promise<SearchHit[]> {
  const params: unknown[] = [matchExpression(queryTerms(query)), limit];
  const conditions = ["notes_fts MATCH ?1", "notes_fts.rank MATCH 'bm25(10.0, 1.0)'", "i.trashed_at IS NULL"];
  if (scope.notebookId === null) conditions.push("i.parent_id IS NULL");
  else if (scope.notebookId !== undefined) conditions.push(`i.parent_id = ?${params.push(scope.notebookId)}`);
  if (scope.tagId !== undefined) conditions.push(`EXISTS (SELECT 1 FROM note_tags t WHERE t.note_id = i.id AND t.tag_id = ?${params.push(scope.tagId)})`);
  const rows = await driver.execute(
    `SELECT i.*, snippet(notes_fts, 1, char(1), char(2), '…', 12) AS snippet,
       coalesce(json_extract(items.current, '$.body'), '') AS body
     FROM notes_fts CROSS JOIN note_list i ON i.rid = notes_fts.rowid JOIN items ON items.rid = i.rid
     WHERE ${conditions.join(" AND ")} ORDER BY notes_fts.rank LIMIT ?2`,
    params,
  );
  return rows.map((row) => ({ note: summaryOf(row), snippet: stripMarkdown(restoreSnippet(String(row.snippet), String(row.body))) }));
}

describe("search over a seeded corpus", () => {
  let store: LocalStore;

  beforeAll(async () => {
    initRandom();
    await host.freshDatabase();
    store = await LocalStore.open(driver);
    const notes = corpus(600);
    await store.transact(async (tx) => {
      for (const note of notes) await tx.put(note.id, fresh(note));
    });
  }, 60_000);

  const queries = ["gar", "garden", "riv quiet", "ёлк", "елк", "ЁЖ", "зелен", "берёза мёд", "gar ёж", "свёк", "мед", "яблоко", "zebra", "елк zebra"];
  const cases: [string, number, SearchScope][] = [
    ...queries.map((q): [string, number, SearchScope] => [q, 200, {}]),
    // Limits that cut through runs of equal scores.
    ...["gar", "ёлк", "мед"].flatMap((q) => [3, 17, 40].map((n): [string, number, SearchScope] => [q, n, {}])),
    ...["ёлк", "riv quiet"].flatMap((q): [string, number, SearchScope][] => [
      [q, 200, { notebookId: NOTEBOOK }],
      [q, 200, { notebookId: null }],
      [q, 200, { tagId: TAG }],
      [q, 10, { notebookId: NOTEBOOK, tagId: TAG }],
    ]),
  ];

  it.each(cases)("answers %j with limit %i in scope %j exactly as the index's ranking and the stored bodies say", async (query, limit, scope) => {
    const want = await expected(query, limit, scope);
    expect(await store.search(query, limit, scope)).toEqual(want);
  });

  it("has hits, ties and restored letters to compare", async () => {
    const hits = await expected("ёлк", 200, {});
    expect(hits.length).toBeGreaterThan(100);
    expect(hits.some((h) => /ё/u.test(h.snippet))).toBe(true);
    const scores = await driver.execute(
      "SELECT bm25(notes_fts, 10.0, 1.0) AS s FROM notes_fts WHERE notes_fts MATCH ?1 ORDER BY s LIMIT 40",
      [matchExpression(queryTerms("ёлк"))],
    );
    expect(new Set(scores.map((r) => r.s)).size).toBeLessThan(scores.length);
  });
});
