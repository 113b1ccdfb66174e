import { Text } from "@codemirror/state";
import { afterEach, describe, expect, it } from "vitest";
import { setLanguage } from "../i18n";
import { countDoc, countText, noteCountsText, selectionCountsText } from "./textCounts";

afterEach(() => setLanguage("en"));

describe("counting a note's words and characters", () => {
  it.each<[string, string, number, number]>([
    ["plain words", "one two  three", 3, 14],
    ["Markdown marks that are no words", "# Title\n\n- [ ] **bold** _it_", 3, 26],
    ["joined words", "don't Ростов-на-Дону e-mail", 3, 27],
    ["a link's address left out, its text kept", "see [the site](https://example.org/a/b) and ![](:/0123abcd)", 4, 59],
    ["Cyrillic and digits", "Ёлка 2026 года", 3, 14],
    ["characters outside the basic plane as one each", "😀 ok", 1, 4],
    ["nothing", "", 0, 0],
  ])("%s", (_, text, words, chars) => {
    expect(countText(text)).toEqual({ words, chars });
  });

  it("gives the same counts for a long document piece by piece as for its text, also after an edit", () => {
    const lines = Array.from({ length: 5000 }, (_, i) => `line ${i} has some words, and-joined ones`);
    const doc = Text.of(lines);
    expect(doc.children).not.toBeNull();
    expect(countDoc(doc)).toEqual(countText(doc.toString()));
    const edited = doc.replace(12_345, 12_345, Text.of([" two more", "broken"]));
    expect(countDoc(edited)).toEqual(countText(edited.toString()));
  });
});

describe("the counts as text", () => {
  it.each<["en" | "ru", number, string]>([
    ["en", 1, "1 word · 4 characters · 1 min read"],
    ["en", 1204, "1,204 words · 6,530 characters · 6 min read"],
    ["ru", 1, "1 слово · 4 символа · 1 мин чтения"],
    ["ru", 3, "3 слова · 4 символа · 1 мин чтения"],
    ["ru", 11, "11 слов · 4 символа · 1 мин чтения"],
    ["ru", 21, "21 слово · 4 символа · 1 мин чтения"],
    ["ru", 1204, "1\u00a0204 слова · 6\u00a0530 символов · 6 мин чтения"],
  ])("in %s for %i words", (lang, words, expected) => {
    setLanguage(lang);
    expect(noteCountsText({ words, chars: words === 1204 ? 6530 : 4 })).toBe(expected);
  });

  it("leaves out the reading time of an empty note and says what is selected", () => {
    expect(noteCountsText({ words: 0, chars: 0 })).toBe("0 words · 0 characters");
    setLanguage("ru");
    expect(selectionCountsText({ words: 5, chars: 1 })).toBe("Выделено: 5 слов, 1 символ");
  });
});
