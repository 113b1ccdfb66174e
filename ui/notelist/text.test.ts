import { describe, expect, it } from "vitest";
import { displayTitle, firstLineTitle, noteRowText, previewText, snippetParts, snippetText, stripAttachmentRefs, stripInlineMarkdown } from "./text";

const ID = "0a1b2c3d-4e5f-4a6b-8c7d-8e9f0a1b2c3d";
const M = (text: string) => `\u0001${text}\u0002`;

describe("stripping Markdown for a row", () => {
  it.each([
    ["a heading marker", "## Plan for May", "Plan for May"],
    ["a quote with its one space", ">  quoted", " quoted"],
    ["a list item with a checkbox", "  - [x] milk", "milk"],
    ["a numbered item", "12) twelve", "twelve"],
    ["a checkbox after other text", "buy [ ] bread", "buy  bread"],
    ["a link and an image", "see [the site](https://x.test) ![cat](c.png)", "see the site cat"],
    ["an image with blank alt text", "before ![ ](pic.png) after", "before 🖼 after"],
    ["a cut-off attachment reference", `text ![photo](:/${ID.slice(0, 10)}`, "text …"],
    ["a link cut inside its target, which ended with the cut mark", "read [this](https://exa…", "read this…"],
    ["strong, strike and code marks", "**bold** ~~gone~~ `code` __under__", "bold gone code under"],
    ["single emphasis", "an *emphasised* and _leaning_ word", "an emphasised and leaning word"],
    ["stars and underscores inside words", "snake_case_name 2*3*4", "snake_case_name 2*3*4"],
    ["a code fence line", "```ts", ""],
    ["a thematic break", "***", ""],
    ["a hash that starts a tag, not a heading", "#idea", "#idea"],
  ])("%s", (_, input, expected) => {
    expect(stripInlineMarkdown(input)).toBe(expected);
  });

  it("removes attachment references, also one missing its parenthesis and a trailing unfinished image", () => {
    expect(stripAttachmentRefs(`![a](:/${ID}) one [file](:/${ID.toUpperCase()}) two`)).toBe(" one  two");
    expect(stripAttachmentRefs(`one [f](:/${ID}`)).toBe("one ");
    expect(stripAttachmentRefs("one ![ph")).toBe("one ");
    expect(stripAttachmentRefs("one ![photo](https://exam")).toBe("one ");
    expect(stripAttachmentRefs("keep ![pic](https://x.test/p.png)")).toBe("keep ![pic](https://x.test/p.png)");
  });
});

describe("titles and previews", () => {
  it("takes the first line that reads as text when the title is blank", () => {
    expect(displayTitle("  ", "\n\n# Shopping\n- milk\n- bread")).toBe("Shopping");
    expect(displayTitle(" Kept ", "# Shopping")).toBe("Kept");
    expect(firstLineTitle("```\n\n---\n")).toBe("");
  });

  it("cuts a long first line at 80 characters without splitting a character", () => {
    const line = "я".repeat(100);
    expect(firstLineTitle(line)).toBe(`${"я".repeat(80)}…`);
    expect(firstLineTitle("😀".repeat(81))).toBe(`${"😀".repeat(80)}…`);
  });

  it.each([
    ["the heading that gave the title is not repeated", "", "# Shopping\n\nmilk\nbread", "milk bread"],
    ["a first line equal to the title, in another case", "Shopping", "shopping\nmilk", "milk"],
    ["a first line that differs from the title stays", "Shopping", "list\nmilk", "list milk"],
    ["a single long line leaves nothing", "", "x".repeat(100), ""],
    ["a long title cut off still matches its line", "", `${"a".repeat(90)}\nrest`, "rest"],
    ["Markdown is stripped and white space collapsed", "T", "**one**\n\n  - two\t three", "one two three"],
  ])("%s", (_, title, body, preview) => {
    expect(previewText(title, body)).toBe(preview);
  });

  it("shows no attachment name as the title of a note that starts with an image", () => {
    const row = noteRowText("", `![IMG_0042.jpg](:/${ID})\nHoliday at the sea`);
    expect(row.title).toBe("Holiday at the sea");
    expect(row.second).toBe("");
  });
});

describe("snippets of search hits", () => {
  it("drops a beginning that repeats the title, keeping a match the cut runs through", () => {
    expect(snippetText(`Shopping list ${M("milk")} and bread`, "Shopping list")).toBe(`${M("milk")} and bread`);
    expect(snippetText(`${M("Shop")}ping ${M("list")}s`, "shopping li")).toBe(`${M("st")}s`);
    expect(snippetText("Title", "Title")).toBe("Title");
    expect(snippetText(`Long title cut… ${M("word")}`, "Long title cut…")).toBe(`… ${M("word")}`);
  });

  it("strips references and Markdown from the snippet", () => {
    expect(snippetText(`…see ![x](:/${ID}) **${M("bold")}**`, "")).toBe(`…see ${M("bold")}`);
  });

  it("cuts a snippet into plain and matched stretches without the markers", () => {
    expect(snippetParts(`a ${M("b")} c${M("d")}`)).toEqual([
      { text: "a ", marked: false },
      { text: "b", marked: true },
      { text: " c", marked: false },
      { text: "d", marked: true },
    ]);
  });
});
