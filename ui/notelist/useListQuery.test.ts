import { describe, expect, it } from "vitest";
import type { NoteSummary } from "../../core/store/types";
import { mergeHead, sameKeys } from "./useListQuery";

const note = (id: string, updatedAt: number, pinnedAt: number | null = null): NoteSummary => ({
  id,
  notebookId: null,
  title: id,
  preview: "",
  tagIds: [],
  createdAt: 0,
  updatedAt,
  pinnedAt,
  trashedAt: null,
});
const ids = (notes: NoteSummary[]) => notes.map((n) => n.id);

describe("a fresh first screen over an older full list", () => {
  const previous = [note("p", 50, 1), note("a", 40), note("b", 30), note("c", 20), note("d", 10)];

  it("keeps the older rows that come after the first screen, each once", () => {
    // b was edited and moved to the top; a is still on the first screen.
    const head = [note("p", 50, 1), note("b", 60), note("a", 40)];
    expect(ids(mergeHead(head, previous, 3))).toEqual(["p", "b", "a", "c", "d"]);
  });

  it("drops older rows that the fresh first screen has overtaken", () => {
    // a was unpinned elsewhere and p is gone: the old rows ranked before the head's last are stale.
    const head = [note("x", 70, 2), note("a", 45), note("b", 30)];
    expect(ids(mergeHead(head, previous, 3))).toEqual(["x", "a", "b", "c", "d"]);
  });

  it("is the whole list when the first screen is not full", () => {
    expect(ids(mergeHead([note("a", 40)], previous, 3))).toEqual(["a"]);
  });
});

describe("telling whether a new list changes anything", () => {
  const list = [note("a", 2), note("b", 1, 5)];
  it.each([
    ["the same keys", [note("a", 2), note("b", 1, 5)], true],
    ["another order", [note("b", 1, 5), note("a", 2)], false],
    ["a later change", [note("a", 3), note("b", 1, 5)], false],
    ["an unpinned note", [note("a", 2), note("b", 1)], false],
    ["a note fewer", [note("a", 2)], false],
    ["a titled note's preview, which keys leave out", [{ ...note("a", 2), preview: "body" }, note("b", 1, 5)], true],
  ])("%s", (_, other, same) => {
    expect(sameKeys(list, other)).toBe(same);
  });

  it("counts the preview of an untitled note, whose title comes from it", () => {
    const untitled = (preview: string) => [{ ...note("a", 2), title: " ", preview }];
    expect(sameKeys(untitled("# One"), untitled("# Two"))).toBe(false);
  });
});
