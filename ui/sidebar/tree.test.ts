import { describe, expect, it } from "vitest";
import type { NotebookItem } from "../../core/store/item";
import type { NotebookNode } from "../../core/store/notesRepo";
import { mountedRows, moveTargets, rowIndent, subtreeIds, visibleNotebookRows } from "./tree";

function nb(id: string, parentId: string | null = null): NotebookItem {
  return { id, type: "notebook", createdAt: 0, updatedAt: 0, deleted: false, parentId, title: id.toUpperCase() } as NotebookItem;
}

// work ─┬─ plans ── q1
//       └─ notes
// home
const tree: NotebookNode[] = [
  {
    notebook: nb("work"),
    depth: 0,
    children: [
      { notebook: nb("plans", "work"), depth: 1, children: [{ notebook: nb("q1", "plans"), depth: 2, children: [] }] },
      { notebook: nb("notes", "work"), depth: 1, children: [] },
    ],
  },
  { notebook: nb("home"), depth: 0, children: [] },
];

describe("the notebook rows", () => {
  it("lists every notebook in tree order while all are expanded", () => {
    const rows = visibleNotebookRows(tree, new Set());
    expect(rows.map((r) => [r.id, r.depth, r.hasChildren, r.expanded])).toEqual([
      ["work", 0, true, true],
      ["plans", 1, true, true],
      ["q1", 2, false, false],
      ["notes", 1, false, false],
      ["home", 0, false, false],
    ]);
  });

  it.each([
    [["plans"], ["work", "plans", "notes", "home"]],
    [["work"], ["work", "home"]],
    // A collapsed notebook inside a collapsed one stays collapsed when the outer one opens.
    [["work", "plans"], ["work", "home"]],
    // Collapsing a notebook without children changes nothing.
    [["home", "q1"], ["work", "plans", "q1", "notes", "home"]],
  ])("with %j collapsed shows %j", (collapsed, ids) => {
    expect(visibleNotebookRows(tree, new Set(collapsed)).map((r) => r.id)).toEqual(ids);
  });

  it("indents 6 px plus 14 px a level", () => {
    expect([0, 1, 2].map(rowIndent)).toEqual([6, 20, 34]);
  });
});

describe("moving a notebook", () => {
  it("offers neither the notebook, its own subtree nor its present parent", () => {
    expect(moveTargets(tree, "plans").map((t) => t.id)).toEqual([null, "notes", "home"]);
  });

  it("offers no top level to a notebook already there", () => {
    expect(moveTargets(tree, "work").map((t) => t.id)).toEqual(["home"]);
    expect(moveTargets(tree, "home").map((t) => t.id)).toEqual(["work", "plans", "q1", "notes"]);
  });

  it("knows a subtree", () => {
    expect([...subtreeIds(tree, "work")].sort()).toEqual(["notes", "plans", "q1", "work"]);
    expect([...subtreeIds(tree, "missing")]).toEqual([]);
  });
});

describe("the notebook rows in the page", () => {
  it.each([
    // count, block top, scroll, height, keep → first, last, length
    [2000, 100, 0, 600, -1, 0, 27, 28],
    [2000, 100, 32_000, 640, -1, 984, 1028, 45],
    [2000, 100, 32_000, 640, 5, 5, 1028, 46],
    [2000, 100, 32_000, 640, 1900, 984, 1900, 46],
    [10, 100, 0, 600, -1, 0, 9, 10],
    [0, 100, 0, 600, -1, undefined, undefined, 0],
  ])("with %i rows from %i px, scrolled to %i in %i px, keeping %i: %s to %s", (count, blockTop, scroll, height, keep, first, last, length) => {
    const rows = mountedRows(count, blockTop, scroll, height, keep);
    expect([rows[0], rows.at(-1), rows.length]).toEqual([first, last, length]);
    expect([...rows].sort((a, b) => a - b)).toEqual(rows);
  });
});
