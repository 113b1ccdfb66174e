import { describe, expect, it } from "vitest";
import { type FormatKind, formatSpec } from "./formatting";
import { stateFromFixture, stateToFixture } from "./fixture";

function format(fixture: string, kind: FormatKind, times = 1): string {
  let state = stateFromFixture(fixture);
  for (let i = 0; i < times; i += 1) state = state.update(formatSpec(state, kind)).state;
  return stateToFixture(state);
}

const table = (kind: FormatKind, cases: [string, string][]) =>
  it.each(cases)(`${kind}: %j becomes %j`, (before, after) => expect(format(before, kind)).toBe(after));

describe("inline formatting", () => {
  table("bold", [
    ["a|b", "a**|**b"],
    ["**|**", "|"],
    ["x {word} y", "x **{word}** y"],
    ["**{word}**", "{word}"],
    ["***{word}***", "*{word}*"],
    ["{**word**}", "{word}"],
    ["{ word  }", " **{word}**  "],
    ["a{  }b", "a**|**b"],
    ["{one\ntwo}", "**{one\ntwo}**"],
    ["x\n**{a}**\ny", "x\n{a}\ny"],
  ]);

  table("italic", [
    ["a|b", "a*|*b"],
    ["*{w}*", "{w}"],
    ["**{w}**", "***{w}***"],
    ["***{w}***", "**{w}**"],
    ["{*w*}", "{w}"],
    ["{**w**}", "*{**w**}*"],
    ["{*}", "*{*}*"],
  ]);

  table("strike", [
    ["{x}", "~~{x}~~"],
    ["~~{x}~~", "{x}"],
    ["{~~x~~}", "{x}"],
    ["~{x}~", "~~~{x}~~~"],
  ]);

  table("code", [
    ["a|b", "a`|`b"],
    ["{x y}", "`{x y}`"],
    ["`{x}`", "{x}"],
    ["{`x`}", "{x}"],
  ]);

  it("strips markers and wraps again, so pressing twice gives back the text", () => {
    for (const kind of ["bold", "italic", "strike", "code"] as const) expect(format("say {hi} now", kind, 2)).toBe("say {hi} now");
  });
});

describe("links", () => {
  table("link", [
    ["a|b", "a[|](url)b"],
    ["{word}", "[word]({url})"],
    ["see {two words} here", "see [two words]({url}) here"],
    ["{https://x.org/a?b=1}", "[|](https://x.org/a?b=1)"],
    ["{ MAILTO:me@x.org }", "[|](MAILTO:me@x.org)"],
    ["{Http://x}", "[|](Http://x)"],
    ["{http://a b}", "[http://a b]({url})"],
    ["{ftp://x}", "[ftp://x]({url})"],
    ["{[word](https://x)}", "{word}"],
    ["{[](u)}", "|"],
    ["{[a]b](c)}", "[[a]b](c)]({url})"],
  ]);
});

describe("block formatting", () => {
  it("cycles a heading through one, two and three marks and back to none", () => {
    expect([1, 2, 3, 4].map((times) => format("|plain", "heading", times))).toEqual([
      "# |plain",
      "## |plain",
      "### |plain",
      "|plain",
    ]);
  });

  table("heading", [
    ["###### a|", "a|"],
    ["  # a|", "  ## a|"],
    ["- it|em", "# it|em"],
    ["{a\n\nb}", "{# a\n\n# b}"],
    ["{\n## a\nb}", "{\n### a\n### b}"],
    ["{a\n}b", "{# a}\nb"],
    ["|", "# |"],
  ]);

  table("bullet", [
    ["|", "- |"],
    ["a|", "- a|"],
    ["- a|", "a|"],
    ["* a|", "a|"],
    ["|- a", "|a"],
    ["1. a|", "- a|"],
    ["- [x] a|", "- a|"],
    ["{a\n- b\nc}", "{- a\n- b\n- c}"],
    ["{- a\n\n+ b}", "{a\n\nb}"],
    ["{- a\n  b}", "{- a\n  - b}"],
    ["  - {a}", "{  a}"],
    ["{a\n}b", "{- a}\nb"],
    ["{a\n- \nb}", "{- a\n\n- b}"],
  ]);

  table("numbered", [
    ["x|", "1. x|"],
    ["{a\n\nb}", "{1. a\n\n2. b}"],
    ["{a\n5. b\n- c}", "{1. a\n2. b\n3. c}"],
    ["{1. a\n2) b}", "{a\nb}"],
    ["{  a\n  b}", "{  1. a\n  2. b}"],
    ["{1. a\n  b\n2. c}", "{1. a\n  2. b\n3. c}"],
  ]);

  it("turns three lines with one task among them into unchecked tasks, and takes the boxes off again", () => {
    expect(format("{a\n- [x] b\nc}", "checklist")).toBe("{- [ ] a\n- [ ] b\n- [ ] c}");
    expect(format("{a\n- [x] b\nc}", "checklist", 2)).toBe("{a\nb\nc}");
  });

  table("checklist", [
    ["|", "- [ ] |"],
    ["- a|", "- [ ] a|"],
    ["- [X] a|", "a|"],
    ["> a|", "- [ ] a|"],
    ["{  * [ ] a\n  * [x] b}", "{  a\n  b}"],
  ]);

  table("quote", [
    ["a|", "> a|"],
    [">a|", "a|"],
    ["{> a\n> b}", "{a\nb}"],
    ["{a\n> b}", "{> a\n> b}"],
    ["# a|", "> a|"],
  ]);
});
