import { EditorState } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import { currentEntry, outlineOf, wholeTree } from "./outline";
import { markdownSupport } from "./setup";

async function outline(doc: string) {
  const state = EditorState.create({ doc, extensions: markdownSupport() });
  return outlineOf(state, await wholeTree(state)).map((entry) => [entry.level, entry.text, doc.slice(entry.from, entry.from + 3)]);
}

describe("the outline of a note", () => {
  it.each<[string, string, (string | number)[][]]>([
    ["ATX headings of every level, closing marks gone", "# One\ntext\n## Two ##\n###### Six", [[1, "One", "# O"], [2, "Two", "## "], [6, "Six", "###"]]],
    ["underlined headings", "Title\n=====\n\nPart\n---\nbody", [[1, "Title", "Tit"], [2, "Part", "Par"]]],
    ["inline marks taken off", "# **Bold** [link](http://x.org) `code`", [[1, "Bold link code", "# *"]]],
    ["headings in a quote or a list", "> # Quoted\n- ## Listed", [[1, "Quoted", "# Q"], [2, "Listed", "## "]]],
    ["no headings in code, none without text, none without a space", "```\n# not\n```\n#\n#tag", []],
    ["Cyrillic text", "# Планы на год", [[1, "Планы на год", "# П"]]],
  ])("%s", async (_, doc, expected) => {
    expect(await outline(doc)).toEqual(expected);
  });

  it("reaches the end of a long note once its parse is finished", async () => {
    const doc = Array.from({ length: 3000 }, (_, i) => `## Part ${i}\n\n${"words ".repeat(40)}`).join("\n\n");
    const entries = await outline(doc);
    expect(entries).toHaveLength(3000);
    expect(entries.at(-1)).toEqual([2, "Part 2999", "## "]);
  });
});

describe("the heading the caret is under", () => {
  const entries = [10, 40, 90].map((from) => ({ level: 2, text: "x", from }));
  it.each([
    [0, -1],
    [10, 0],
    [39, 0],
    [40, 1],
    [500, 2],
  ])("at %i it is entry %i", (pos, expected) => {
    expect(currentEntry(entries, pos)).toBe(expected);
  });

  it("is none in a note without headings", () => {
    expect(currentEntry([], 5)).toBe(-1);
  });
});
