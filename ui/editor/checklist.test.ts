import { describe, expect, it } from "vitest";
import { toggleChecklist } from "./checklist";
import { parseFixture, printFixture } from "./fixture";
import { insertBlockEdit } from "./insertBlock";

describe("toggling a task from the preview", () => {
  it.each([
    ["- [ ] a", 0, "- [x] a"],
    ["x\n  * [X] b", 1, "x\n  * [ ] b"],
    ["+ [x]", 0, "+ [ ]"],
    ["12) [ ] c", 0, "12) [x] c"],
    ["```\n- [ ] a\n```\n- [ ] b", 3, "```\n- [ ] a\n```\n- [x] b"],
  ])("flips the box of %j line %i", (body, line, expected) => expect(toggleChecklist(body, line)).toBe(expected));

  it.each([
    ["- [ ] a", 1],
    ["- [ ] a", -1],
    ["- [ ] a", 0.5],
    ["- a", 0],
    ["-[ ] a", 0],
    ["- [y] a", 0],
    ["```\n- [ ] a\n```", 1],
    ["  ~~~md\n- [ ] a", 1],
  ])("leaves %j unchanged for line %d", (body, line) => expect(toggleChecklist(body, line)).toBe(body));
});

describe("inserting a block", () => {
  it.each([
    ["ab|cd", "ab\nX|\ncd"],
    ["|", "X|"],
    ["|ab", "X|\nab"],
    ["ab|", "ab\nX|"],
    ["ab\n|cd", "ab\nX|\ncd"],
    ["ab\n|\ncd", "ab\nX|\ncd"],
  ])("puts the text on a line of its own in %j", (fixture, expected) => {
    const { doc, anchor } = parseFixture(fixture);
    const edit = insertBlockEdit(doc, anchor, "X");
    expect(printFixture(doc.slice(0, edit.from) + edit.insert + doc.slice(edit.to), edit.anchor, edit.head)).toBe(expected);
  });
});
