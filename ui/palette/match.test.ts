import { describe, expect, it } from "vitest";
import type { NoteSummary } from "../../core/store/types";
import { MENU_GROUPS, MENU_LABELS } from "../i18n/menuLabels";
import { labelScore, matchCommands, rankNotes } from "./match";

const commands = (lang: "en" | "ru") =>
  MENU_GROUPS.flatMap((group) => group.commands).map((id) => ({ id, label: MENU_LABELS[lang][id] }));

describe("a label matching a query", () => {
  it.each([
    ["New Note", "new", 0],
    ["New Note", "  NEW no", 0],
    ["Export All Notes…", "notes", 1],
    ["Export All Notes…", "all exp", 2],
    ["Note Version History…", "ersion", 3],
    ["Новая заметка", "замет", 1],
    ["Ёлка на площади", "елк", 0],
    ["Café plans", "cafe", 0],
    ["New Note", "xyz", null],
    ["Sync Now", "y", null],
    ["New Note", "note new old", null],
  ] as const)("%s for “%s” scores %s", (label, query, score) => {
    expect(labelScore(label, query)).toBe(score);
  });
});

describe("the palette's commands", () => {
  it("lists every command in the menu's order for an empty query", () => {
    expect(matchCommands(commands("en"), "").map((c) => c.id)).toEqual(MENU_GROUPS.flatMap((group) => group.commands));
  });

  it("puts labels starting with the query before those with a word starting so, then the rest", () => {
    expect(matchCommands(commands("en"), "no").map((c) => c.label)).toEqual([
      "Note Version History…",
      "New Note",
      "New Notebook",
      "Sync Now",
      "Import Notes…",
      "Export All Notes…",
      "Lock Now",
    ]);
  });

  it("finds commands by their Russian labels", () => {
    expect(matchCommands(commands("ru"), "блок").map((c) => c.id)).toEqual(["new-notebook", "lock-now"]);
  });
});

describe("the palette's notes", () => {
  const note = (id: string, title: string) => ({ id, title }) as NoteSummary;
  it("puts notes whose titles match before those found only in their text, keeping the search's order", () => {
    const found = [note("a", "Groceries"), note("b", "Garden plan"), note("c", ""), note("d", "Planning the trip")];
    expect(rankNotes(found, "plan").map((n) => n.id)).toEqual(["d", "b", "a", "c"]);
  });
});
