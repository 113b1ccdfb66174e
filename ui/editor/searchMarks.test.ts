import { ChangeSet, Text } from "@codemirror/state";
import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { queryTerms, termMatcher } from "../../core/store/search";
import { matchList, matchSet, matchesIn, stepMatch, updateMatches } from "./searchMarks";

describe("the search's matches in a document", () => {
  const doc = Text.of(["Plan the garden", "", "planned, replanned", "PLANS"]);
  const find = termMatcher(queryTerms("plan"))!;

  it("are found line by line with document positions, also in a part that starts mid-line", () => {
    const texts = (from: number, to: number) => matchesIn(doc, find, from, to).map((m) => doc.sliceString(m.from, m.to));
    expect(texts(0, doc.length)).toEqual(["Plan", "planned", "PLANS"]);
    expect(texts(doc.line(3).from + 3, doc.line(3).to)).toEqual(["planned"]);
  });

  it.each<[string, number, boolean, number | null, number]>([
    ["the first after the caret", 1, false, null, 1],
    ["the first from the very start", 0, false, null, 0],
    ["round to the first after the last", 40, false, null, 0],
    ["the one before the caret going back", 20, true, null, 1],
    ["round to the last going back from the first", 0, true, null, 2],
    ["the next after the current one, wherever the caret", 0, false, 17, 2],
    ["the one before the current one", 40, true, 17, 0],
  ])("step to %s", (_, head, back, currentFrom, expected) => {
    const matches = matchesIn(doc, find, 0, doc.length);
    expect(stepMatch(matches, head, back, currentFrom)).toBe(expected);
  });

  it("step to nothing when there is nothing", () => {
    expect(stepMatch([], 5, false, null)).toBe(-1);
  });
});

describe("the whole note's matches kept up to date from the edits", () => {
  const find = termMatcher(queryTerms("plan \"river bank\""))!;
  const piece = fc.constantFrom("plan", "Planned", "river", "bank", "river bank", "pla", "n", " ", "\n", "ё", "x");
  const text = fc.array(piece, { maxLength: 30 }).map((parts) => parts.join(""));
  const edit = fc.record({ at: fc.nat(), cut: fc.nat({ max: 12 }), insert: text });

  it("equal a fresh search of the edited document, edit after edit and composed", () => {
    fc.assert(
      fc.property(text, fc.array(edit, { minLength: 1, maxLength: 6 }), (start, edits) => {
        let doc = Text.of(start.split("\n"));
        let set = matchSet(matchesIn(doc, find, 0, doc.length));
        const first = set;
        let composed: ChangeSet | null = null;
        for (const { at, cut, insert } of edits) {
          const from = at % (doc.length + 1);
          const changes = ChangeSet.of({ from, to: Math.min(doc.length, from + cut), insert }, doc.length);
          doc = changes.apply(doc);
          set = updateMatches(set, changes, doc, find);
          composed = composed ? composed.compose(changes) : changes;
          expect(matchList(set)).toEqual(matchesIn(doc, find, 0, doc.length));
        }
        expect(matchList(updateMatches(first, composed!, doc, find))).toEqual(matchesIn(doc, find, 0, doc.length));
      }),
      { seed: 20261231, numRuns: 300 },
    );
  });
});
