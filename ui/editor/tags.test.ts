import { describe, expect, it } from "vitest";
import { noteTagNames, normaliseTagInput, tagSuggestions } from "./tags";

describe("the tags row", () => {
  it.each([
    ["  #two   words ", "two words"],
    ["##a\tb", "a b"],
    ["# spaced", "spaced"],
    ["#", ""],
    ["c#", "c#"],
  ])("normalises %j to %j", (input, name) => expect(normaliseTagInput(input)).toBe(name));

  const all = ["alpha", "Beta", "gamma", "pasta", "taps", "x1", "x2", "x3", "x4", "x5", "x6"];

  it.each([
    ["", ["beta"], ["alpha", "gamma", "pasta", "taps", "x1", "x2", "x3", "x4"]],
    ["TA", [], ["taps", "Beta", "pasta"]],
    ["#  ta", ["PASTA"], ["taps", "Beta"]],
    ["x", [], ["x1", "x2", "x3", "x4", "x5", "x6"]],
    ["zz", [], []],
  ])("suggests for %j, carrying %j: %j", (input, carried, expected) => {
    expect(tagSuggestions(all, carried, input)).toEqual(expected);
  });

  it("names a note's tags in the order of its ids and leaves unknown ids out", () => {
    const tags = [
      { id: "1", name: "one" },
      { id: "2", name: "two" },
    ];
    expect(noteTagNames(["2", "gone", "1"], tags)).toEqual(["two", "one"]);
  });
});
