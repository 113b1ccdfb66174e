import { describe, expect, it } from "vitest";
import type { SearchHit } from "../../core/store/types";
import { SearchAhead } from "./searchAhead";

/** A search whose answers the test releases by hand. */
function manualSearch() {
  const calls: { query: string; resolve: (hits: SearchHit[]) => void; reject: (e: unknown) => void }[] = [];
  const search = (query: string) =>
    new Promise<SearchHit[]>((resolve, reject) => {
      calls.push({ query, resolve, reject });
    });
  return { calls, search };
}
const settle = () => new Promise((done) => setTimeout(done));

describe("searching ahead of the debounce", () => {
  it("hands the search asked ahead to the debounced query instead of asking again", async () => {
    const { calls, search } = manualSearch();
    const ahead = new SearchAhead(search);
    ahead.ask(1, "gar", 200, {});
    const taken = ahead.take(1, "gar", 200, {});
    expect(calls.map((c) => c.query)).toEqual(["gar"]);
    calls[0]!.resolve([]);
    await expect(taken).resolves.toEqual([]);
    // Answered already: the same search at the same counter is not asked again.
    await ahead.take(1, "gar", 200, {});
    expect(calls).toHaveLength(1);
  });

  it.each<[string, number, string, Record<string, string>]>([
    ["a change counter that rose since", 2, "gar", {}],
    ["another text", 1, "garden", {}],
    ["another scope", 1, "gar", { notebookId: "nb" }],
  ])("asks again for %s", async (_, version, query, scope) => {
    const { calls, search } = manualSearch();
    const ahead = new SearchAhead(search);
    ahead.ask(1, "gar", 200, {});
    void ahead.take(version, query, 200, scope);
    expect(calls.map((c) => c.query)).toEqual(["gar", query]);
  });

  it("runs one search at a time and keeps only the latest text waiting behind it", async () => {
    const { calls, search } = manualSearch();
    const ahead = new SearchAhead(search);
    for (const text of ["g", "ga", "gar", "gard"]) ahead.ask(1, text, 200, {});
    expect(calls.map((c) => c.query)).toEqual(["g"]);
    calls[0]!.resolve([]);
    await settle();
    expect(calls.map((c) => c.query)).toEqual(["g", "gard"]);
    const taken = ahead.take(1, "gard", 200, {});
    calls[1]!.resolve([]);
    await expect(taken).resolves.toEqual([]);
    expect(calls).toHaveLength(2);
  });

  it("gives a failed search ahead to the one who takes it while it runs, and asks afresh after it failed", async () => {
    const { calls, search } = manualSearch();
    const ahead = new SearchAhead(search);
    ahead.ask(1, "gar", 200, {});
    const taken = ahead.take(1, "gar", 200, {});
    calls[0]!.reject(new Error("database is locked"));
    await expect(taken).rejects.toThrow("database is locked");
    await settle();
    void ahead.take(1, "gar", 200, {});
    expect(calls).toHaveLength(2);
  });
});
