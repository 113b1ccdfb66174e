import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { diff3Merge, diffIndices } from "./diff3";
import { mergeBody } from "./merge";

const SEED = 20_240_917;
const TEN = Array.from({ length: 10 }, (_, i) => `line ${i + 1}`);
const body = (lines: readonly string[]) => lines.join("\n");
/** The ten-line base with the given 1-based lines replaced. */
const edit = (changes: Record<number, string | null>) =>
  body(TEN.flatMap((line, i) => (i + 1 in changes ? (changes[i + 1] === null ? [] : [changes[i + 1]!]) : [line])));

describe("mergeBody", () => {
  const O = body(TEN);
  it.each([
    ["edits far apart merge", O, edit({ 3: "L3" }), edit({ 8: "R8" }), edit({ 3: "L3", 8: "R8" }), false],
    ["edits one unchanged line apart merge", O, edit({ 3: "L3" }), edit({ 5: "R5" }), edit({ 3: "L3", 5: "R5" }), false],
    ["edits of neighbouring lines conflict", O, edit({ 3: "L3" }), edit({ 4: "R4" }), edit({ 3: "L3" }), true],
    ["different edits of the same line conflict", O, edit({ 3: "L3" }), edit({ 3: "R3" }), edit({ 3: "L3" }), true],
    ["a removed line and an edit further down merge", O, edit({ 2: null }), edit({ 7: "R7" }), edit({ 2: null, 7: "R7" }), false],
    [
      "the identical change on both sides is no conflict",
      O,
      edit({ 3: "X", 4: "Y", 9: "L9" }),
      edit({ 3: "X", 4: "Y", 7: "R7" }),
      edit({ 3: "X", 4: "Y", 7: "R7", 9: "L9" }),
      false,
    ],
    ["different lines inserted at one place conflict", "a\nb", "a\nL\nb", "a\nR\nb", "a\nL\nb", true],
    ["lines appended by both sides conflict", "a", "a\nL", "a\nR", "a\nL", true],
    ["two different bodies without a base conflict", "", "local text", "remote text", "local text", true],
    ["a body added on one side only is taken without a base", "", "", "remote text", "remote text", false],
    ["a change on one side only takes that side", "a\nb", "a\nb", "a\nB", "a\nB", false],
    ["a trailing line break added on one side survives", "a\nb\nc", "a\nB\nc", "a\nb\nc\n", "a\nB\nc\n", false],
  ])("%s", (_name, base, local, remote, expected, conflict) => {
    expect(mergeBody(base, local, remote)).toEqual({ body: expected, conflict });
  });

  const lineSet = fc.array(fc.constantFrom("a", "b", "c", "d", ""), { maxLength: 12 });
  it("keeps the body when both sides made the same change, and takes a one-sided change", () => {
    fc.assert(
      fc.property(lineSet, lineSet, (o, a) => {
        expect(mergeBody(body(o), body(a), body(a))).toEqual({ body: body(a), conflict: false });
        // Past the shortcuts: the line merge itself must reproduce the changed side.
        const lines = (chunks: ReturnType<typeof diff3Merge>) => chunks.flatMap((c) => ("ok" in c ? c.ok : ["<conflict>"]));
        expect(lines(diff3Merge(a, o, o))).toEqual(a);
        expect(lines(diff3Merge(o, o, a))).toEqual(a);
        expect(lines(diff3Merge(a, o, a))).toEqual(a);
      }),
      { seed: SEED, numRuns: 300 },
    );
  });

  it("builds a merged body only from lines of its inputs", () => {
    fc.assert(
      fc.property(lineSet, lineSet, lineSet, (o, a, b) => {
        const result = mergeBody(body(o), body(a), body(b));
        if (result.conflict) {
          expect(result.body).toBe(body(a));
        } else {
          const known = new Set([o, a, b].flatMap((lines) => body(lines).split("\n")));
          for (const line of result.body.split("\n")) expect(known.has(line)).toBe(true);
        }
      }),
      { seed: SEED, numRuns: 500 },
    );
  });
});

describe("diff3Merge", () => {
  it("reports a conflict with each side's lines and where they start", () => {
    const o = ["1", "2", "3", "4", "5"];
    const a = ["1", "2a", "3a", "4", "5"];
    const b = ["1", "2", "3b", "4", "5", "6"];
    expect(diff3Merge(a, o, b)).toEqual([
      { ok: ["1"] },
      { conflict: { a: ["2a", "3a"], aIndex: 1, o: ["2", "3"], oIndex: 1, b: ["2", "3b"], bIndex: 1 } },
      { ok: ["4", "5", "6"] },
    ]);
  });

  it("widens a side's span over base lines it left alone inside the region", () => {
    // a changes line 2, b changes lines 3 and 4; the region covers 2 to 4 on both sides.
    const o = ["1", "2", "3", "4", "5"];
    const a = ["1", "A", "3", "4", "5"];
    const b = ["1", "2", "B", "C", "D", "5"];
    expect(diff3Merge(a, o, b)).toEqual([
      { ok: ["1"] },
      { conflict: { a: ["A", "3", "4"], aIndex: 1, o: ["2", "3", "4"], oIndex: 1, b: ["2", "B", "C", "D"], bIndex: 1 } },
      { ok: ["5"] },
    ]);
  });
});

describe("diffIndices", () => {
  it("lists changed, inserted and removed runs in base order", () => {
    expect(diffIndices(["a", "b", "c", "d"], ["a", "x", "c", "d", "e"])).toEqual([
      { xStart: 1, xLength: 1, yStart: 1, yLength: 1 },
      { xStart: 4, xLength: 0, yStart: 4, yLength: 1 },
    ]);
    expect(diffIndices(["a", "b"], [])).toEqual([{ xStart: 0, xLength: 2, yStart: 0, yLength: 0 }]);
    expect(diffIndices(["a"], ["a"])).toEqual([]);
  });
});
