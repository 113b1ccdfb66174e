import { describe, expect, it } from "vitest";
import { matchExpression, queryTerms, restoreSnippet, stripMarkdown, termMatcher } from "./search";

describe("query terms", () => {
  it.each<[string, string[]]>([
    ["  hello   world ", ["hello", "world"]],
    ["Ёлка и ёж", ["Елка", "и", "еж"]],
    [`"quoted" (group) star* col:on ^caret plus+minus-x it's`, ["quoted", "group", "star", "col", "on", "caret", "plus", "minus", "x", "it", "s"]],
    ["a.b NEAR c/d", ["a.b", "NEAR", "c/d"]],
    ["日本語 ٣", ["日本語", "٣"]],
    [`"" () ** ''`, []],
    ["... !!! — ?", []],
    ["", []],
  ])("splits %j into %j", (query, terms) => {
    expect(queryTerms(query)).toEqual(terms);
  });

  it("makes every term a quoted prefix phrase, all required, doubling inner quotes", () => {
    expect(matchExpression(["foo", 'a"b', "NEAR"])).toBe('"foo"* AND "a""b"* AND "NEAR"*');
  });
});

describe("restoring a snippet onto the stored body", () => {
  const body = "Мы пили чай. Потом ёлка упала, и Ёжик ушёл домой.";

  it.each<[string, string, string]>([
    ["the whole body", "Мы пили чай. Потом \u0001елка\u0002 упала, и Ежик ушел домой.", "Мы пили чай. Потом \u0001ёлка\u0002 упала, и Ёжик ушёл домой."],
    ["a cut at the start", "…Потом \u0001елка\u0002 упала", "…Потом \u0001ёлка\u0002 упала"],
    ["a cut at the end", "Мы пили чай. Потом \u0001елка\u0002…", "Мы пили чай. Потом \u0001ёлка\u0002…"],
    ["cuts at both ends", "…\u0001елка\u0002 упала, и Ежик…", "…\u0001ёлка\u0002 упала, и Ёжик…"],
  ])("with %s keeps markers and cut marks and shows the letters as typed", (_, snippet, expected) => {
    expect(restoreSnippet(snippet, body)).toBe(expected);
  });

  it("keeps a body's own ellipsis when the text with it is found", () => {
    expect(restoreSnippet("…and \u0001ёж\u0002", "…and ёж")).toBe("…and \u0001ёж\u0002");
  });

  it("leaves the snippet as the index gave it when the text is not in the body", () => {
    expect(restoreSnippet("…\u0001елка\u0002 другая…", body)).toBe("…\u0001елка\u0002 другая…");
  });
});

describe("stripping Markdown from a snippet", () => {
  it.each<[string, string]>([
    ["see [the \u0001docs\u0002](https://x.test/a) and ![pic](:/abc)", "see the \u0001docs\u0002 and pic"],
    ["ends in [a link](https://example.com/lo…", "ends in a link…"],
    ["ends in [a link](https://example.com/)x [b](c", "ends in a linkx b"],
    ["# Title\n  ## Sub\n> quoted\n>> deep\n- item\n* star\n+ plus\n1. one\n2) two", "Title\nSub\nquoted\ndeep\nitem\nstar\nplus\none\ntwo"],
    ["    # four spaces stay a code block", " # four spaces stay a code block"],
    ["#nospace and 1.5 kg\n-5 degrees", "#nospace and 1.5 kg\n-5 degrees"],
    ["**bold** __under__ ~~gone~~ `code` *em* snake_case", "bold under gone code em snake_case"],
    ["tabs\t\tand   spaces", "tabs and spaces"],
  ])("turns %j into %j", (snippet, expected) => {
    expect(stripMarkdown(snippet)).toBe(expected);
  });
});

describe("finding a search's words in a text", () => {
  const marked = (query: string, text: string) => {
    const find = termMatcher(queryTerms(query));
    if (!find) return null;
    let out = "";
    let at = 0;
    for (const { from, to } of find(text)) {
      out += `${text.slice(at, from)}[${text.slice(from, to)}]`;
      at = to;
    }
    return out + text.slice(at);
  };

  it.each<[string, string, string]>([
    ["plan", "Plans, planning and a PLAN; no airplane.", "[Plans], [planning] and a [PLAN]; no airplane."],
    ["ёлк", "Ёлка, елки и ЁЛКИ", "[Ёлка], [елки] и [ЁЛКИ]"],
    ["елк", "Ёлка стоит", "[Ёлка] стоит"],
    ["cafe", "Café, CAFÉ and cafe\u0301!", "[Café], [CAFÉ] and [cafe\u0301]!"],
    ["и", "Йод и иней", "Йод [и] [иней]"],
    ["пла mor", "План на morning", "[План] на [morning]"],
    ["a.b", "a.bc, a bx, a. c, ab", "[a.bc], [a bx], a. c, ab"],
    ["**bold**", "some **bold** text", "some **[bold]** text"],
    ["snake", "snake_case snakes", "[snake]_case [snakes]"],
  ])("for %j marks the words of %j", (query, text, expected) => {
    expect(marked(query, text)).toBe(expected);
  });

  it("has nothing to look for in a query without letters or digits", () => {
    expect(marked("  -- ** ", "anything")).toBeNull();
  });

  it("shifts the ranges by the offset of the piece of text it was given", () => {
    expect(termMatcher(["ab"])!("x ab", 10)).toEqual([{ from: 12, to: 14 }]);
  });
});
