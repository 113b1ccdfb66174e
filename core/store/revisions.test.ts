import { describe, expect, it } from "vitest";
import { isBigChange, removedLength } from "./revisions";

describe("a big change of a note's body", () => {
  it.each([
    ["", "anything", false],
    ["  \n", "", false],
    ["some text", "   ", true],
    ["0123456789", "", true],
    ["0123456789abcdefghij", "0123456789", true], // 10 removed, half of 20
    ["0123456789".repeat(3), "0123456789".repeat(2), false], // 10 removed, a third
    ["012345678", "", true],
    ["abcdefghi", "a", false], // 8 removed: under 10
    ["x".repeat(2000), "x".repeat(1500), true], // 500 removed, a quarter
    ["x".repeat(2000), "x".repeat(1501), false],
    ["hello world", "hello brave new world", false],
  ])("from %j to %j is %s", (before, after, big) => {
    expect(isBigChange(before, after)).toBe(big);
  });

  it("counts what was replaced between a common beginning and end that do not overlap", () => {
    expect(removedLength("abcXYZdef", "abcdef")).toBe(3);
    expect(removedLength("aaaa", "aa")).toBe(2);
    expect(removedLength("abc", "abQQc")).toBe(0);
  });
});
