// The notebook tree as the sidebar draws it: one flat array of rows in the
// repository's order, with the subtrees of collapsed notebooks left out, so
// that expanding or collapsing is a filter and never a walk of the DOM.
import type { NotebookNode } from "../../core/store/notesRepo";

export interface NotebookRow {
  id: string;
  title: string;
  depth: number;
  hasChildren: boolean;
  expanded: boolean;
}

export const ROW_INDENT_BASE = 6;
export const ROW_INDENT_STEP = 14;

export function rowIndent(depth: number): number {
  return ROW_INDENT_BASE + ROW_INDENT_STEP * depth;
}

export function visibleNotebookRows(tree: readonly NotebookNode[], collapsed: ReadonlySet<string>): NotebookRow[] {
  const rows: NotebookRow[] = [];
  const walk = (nodes: readonly NotebookNode[]) => {
    for (const node of nodes) {
      const id = node.notebook.id;
      const hasChildren = node.children.length > 0;
      const expanded = hasChildren && !collapsed.has(id);
      rows.push({ id, title: node.notebook.title, depth: node.depth, hasChildren, expanded });
      if (expanded) walk(node.children);
    }
  };
  walk(tree);
  return rows;
}

function findNode(tree: readonly NotebookNode[], id: string): NotebookNode | null {
  for (const node of tree) {
    if (node.notebook.id === id) return node;
    const inside = findNode(node.children, id);
    if (inside) return inside;
  }
  return null;
}

/** The notebook and everything nested in it. */
export function subtreeIds(tree: readonly NotebookNode[], id: string): Set<string> {
  const ids = new Set<string>();
  const add = (node: NotebookNode) => {
    ids.add(node.notebook.id);
    node.children.forEach(add);
  };
  const node = findNode(tree, id);
  if (node) add(node);
  return ids;
}

export interface MoveTarget {
  /** Null is the top level. */
  id: string | null;
  title: string;
  depth: number;
}

/**
 * Where a notebook can go: the top level and every notebook outside its own
 * subtree, in tree order, leaving out the place it already is.
 */
export function moveTargets(tree: readonly NotebookNode[], id: string): MoveTarget[] {
  const own = subtreeIds(tree, id);
  const parent = findNode(tree, id)?.notebook.parentId ?? null;
  const targets: MoveTarget[] = [];
  if (parent !== null) targets.push({ id: null, title: "", depth: 0 });
  const walk = (nodes: readonly NotebookNode[]) => {
    for (const node of nodes) {
      if (own.has(node.notebook.id)) continue;
      if (node.notebook.id !== parent) targets.push({ id: node.notebook.id, title: node.notebook.title, depth: node.depth });
      walk(node.children);
    }
  };
  walk(tree);
  return targets;
}

export const SIDEBAR_ROW_HEIGHT = 32;
export const SIDEBAR_MARGIN_ROWS = 12;

/**
 * Which notebook rows to put in the page: those in view of the scrolled
 * sidebar and a margin, plus `keep` (the one tab stop) wherever it is. The
 * block of notebook rows starts `blockTop` pixels into the sidebar's content.
 */
export function mountedRows(count: number, blockTop: number, scrollTop: number, height: number, keep = -1): number[] {
  const top = scrollTop - blockTop;
  const start = Math.max(0, Math.floor(top / SIDEBAR_ROW_HEIGHT) - SIDEBAR_MARGIN_ROWS);
  const end = Math.min(count, Math.ceil((top + Math.max(0, height)) / SIDEBAR_ROW_HEIGHT) + SIDEBAR_MARGIN_ROWS);
  const indices: number[] = [];
  if (keep >= 0 && keep < start) indices.push(keep);
  for (let i = start; i < end; i++) indices.push(i);
  if (keep >= end && keep < count) indices.push(keep);
  return indices;
}
