import { describe, expect, it } from "vitest";
import type { NoteSummary } from "../../core/store/types";
import { sortNotes } from "./sort";

function note(id: string, fields: Partial<NoteSummary>): NoteSummary {
  return { id, notebookId: null, title: "", preview: "", tagIds: [], createdAt: 0, updatedAt: 0, pinnedAt: null, trashedAt: null, ...fields };
}

const ids = (notes: NoteSummary[]) => notes.map((n) => n.id);

describe("sortNotes", () => {
  const notes = [
    note("old", { title: "beta", createdAt: 3, updatedAt: 10 }),
    note("new", { title: "Alpha", createdAt: 1, updatedAt: 30 }),
    note("mid", { title: "", preview: "# Gamma\nbody", createdAt: 2, updatedAt: 20 }),
    note("blank", { title: " ", preview: "", createdAt: 4, updatedAt: 25 }),
    note("pin", { title: "zeta", createdAt: 0, updatedAt: 5, pinnedAt: 7 }),
  ];

  it.each([
    [{ field: "updated", reverse: false }, ["pin", "new", "blank", "mid", "old"]],
    [{ field: "updated", reverse: true }, ["pin", "old", "mid", "blank", "new"]],
    [{ field: "created", reverse: false }, ["pin", "blank", "old", "mid", "new"]],
    [{ field: "title", reverse: false }, ["pin", "new", "old", "mid", "blank"]],
    [{ field: "title", reverse: true }, ["pin", "mid", "old", "new", "blank"]],
  ] as const)("orders by %o with pinned notes first and untitled ones last by title", (sort, expected) => {
    expect(ids(sortNotes(notes, sort))).toEqual(expected);
  });

  it("breaks ties by the later change in both directions and leaves its input alone", () => {
    const same = [note("a", { title: "Same", updatedAt: 1 }), note("b", { title: "same", updatedAt: 2 })];
    expect(ids(sortNotes(same, { field: "title", reverse: false }))).toEqual(["b", "a"]);
    expect(ids(sortNotes(same, { field: "title", reverse: true }))).toEqual(["b", "a"]);
    expect(ids(same)).toEqual(["a", "b"]);
  });

  it.each([
    ["in the store's order, ties kept as given", [note("b", { updatedAt: 2 }), note("a", { updatedAt: 2 }), note("c", { updatedAt: 1 })], ["b", "a", "c"]],
    ["ordered by time but a pinned note last", [note("new", { updatedAt: 3 }), note("pin", { updatedAt: 1, pinnedAt: 1 })], ["pin", "new"]],
    ["ordered but for one later change", [note("a", { updatedAt: 3 }), note("b", { updatedAt: 1 }), note("c", { updatedAt: 2 })], ["a", "c", "b"]],
  ])("sorts a list by the default order when it is %s", (_, given, expected) => {
    const sorted = sortNotes(given, { field: "updated", reverse: false });
    expect(ids(sorted)).toEqual(expected);
    expect(sorted).not.toBe(given);
  });

  it("orders pinned notes among themselves by the same rule, not by when they were pinned", () => {
    const pinned = [note("first", { title: "b", pinnedAt: 1 }), note("later", { title: "a", pinnedAt: 2 }), note("plain", { title: "0" })];
    expect(ids(sortNotes(pinned, { field: "title", reverse: false }))).toEqual(["later", "first", "plain"]);
  });

  it("compares titles ignoring case and accents, digit runs as numbers, in the Russian order (Cyrillic first)", () => {
    const titles = ["Ёлка", "note 10", "Note 9", "ель", "Éclair", "apple", "дом"];
    const sorted = sortNotes(titles.map((t, i) => note(String(i), { title: t, updatedAt: i })), { field: "title", reverse: false });
    expect(sorted.map((n) => n.title)).toEqual(["дом", "Ёлка", "ель", "apple", "Éclair", "Note 9", "note 10"]);
  });

  it("places titles new since the last sort as the collator would, between the known ones", () => {
    const collator = new Intl.Collator("ru", { sensitivity: "base", numeric: true });
    const words = Array.from({ length: 120 }, (_, i) => `${["Лес", "луг", "Äpfel", "apple", "Zebra", "ёж"][i % 6]} ${i * 7}`);
    const notes = words.map((title, i) => note(`n${i}`, { title, updatedAt: i }));
    const byCollator = (list: NoteSummary[]) =>
      [...list].sort((a, b) => collator.compare(a.title, b.title) || b.updatedAt - a.updatedAt).map((n) => n.id);
    expect(ids(sortNotes(notes, { field: "title", reverse: false }))).toEqual(byCollator(notes));
    // A few edits later: three titles never seen, one equal to a known one but for case.
    const edited = [...notes, note("x1", { title: "Луг 15", updatedAt: 500 }), note("x2", { title: "apple 10", updatedAt: 501 }), note("x3", { title: "ЁЖ 35", updatedAt: 502 })];
    expect(ids(sortNotes(edited, { field: "title", reverse: false }))).toEqual(byCollator(edited));
  });
});
