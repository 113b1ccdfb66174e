// What the pane lists for a view and a search, and the words that name it.
import type { NotebookNode, TrashEntry } from "../../core/store/notesRepo";
import type { NotesRepo } from "../../core/store/notesRepo";
import type { ListNotesOptions, NoteKey, SearchHit, SearchScope } from "../../core/store/types";
import { currentLanguage, msg, shellMsg } from "../i18n";

export type ViewSelection = { kind: "all" } | { kind: "notebook"; id: string } | { kind: "tag"; id: string } | { kind: "trash" };

export type SearchScopeFlag = "here" | "everywhere";

export const SEARCH_LIMIT = 200;
const DAY_MS = 86_400_000;

export function sameView(a: ViewSelection, b: ViewSelection): boolean {
  if (a.kind !== b.kind) return false;
  return !("id" in a) || a.id === (b as { id: string }).id;
}

/** One answer of the pane's query; it says what it answers, so old rows are drawn as what they were. */
export type ListAnswer =
  | { kind: "notes"; view: ViewSelection; rows: readonly NoteKey[] }
  | { kind: "hits"; view: ViewSelection; query: string; scope: SearchScopeFlag; rows: SearchHit[] }
  | { kind: "trash"; rows: TrashEntry[] };

/** Where a search looks: the view's notebook or tag with scope Here, else every note outside the trash. */
export function searchScope(view: ViewSelection, scope: SearchScopeFlag): SearchScope {
  if (scope === "here" && view.kind === "notebook") return { notebookId: view.id };
  if (scope === "here" && view.kind === "tag") return { tagId: view.id };
  return {};
}

export const scopeApplies = (view: ViewSelection) => view.kind === "notebook" || view.kind === "tag";

export type ListRepo = Pick<NotesRepo, "search" | "listTrash"> & {
  /** A notes view's keys in the store's order. */
  noteKeys(options: ListNotesOptions): Promise<readonly NoteKey[]>;
};

/** Asks the repository for what the pane shows. */
export async function fetchList(repo: ListRepo, view: ViewSelection, query: string, scope: SearchScopeFlag): Promise<ListAnswer> {
  if (view.kind === "trash") return { kind: "trash", rows: await repo.listTrash() };
  if (query !== "") {
    return { kind: "hits", view, query, scope, rows: await repo.search(query, SEARCH_LIMIT, searchScope(view, scope)) };
  }
  return { kind: "notes", view, rows: await repo.noteKeys(listOptions(view)) };
}

/** What a notes view asks the store to list. */
export function listOptions(view: ViewSelection): ListNotesOptions {
  return view.kind === "notebook" ? { notebookId: view.id } : view.kind === "tag" ? { tagId: view.id } : {};
}

/** A notebook's or tag's name as the heading shows it; null for the other views. */
export function viewName(view: ViewSelection, tree: readonly NotebookNode[] | undefined, tags: readonly { id: string; name: string }[] | undefined): string | null {
  if (view.kind === "notebook") {
    const title = findNotebook(tree ?? [], view.id)?.notebook.title ?? "";
    return title.trim() === "" ? msg("common.notebook") : title;
  }
  if (view.kind === "tag") return `#${tags?.find((t) => t.id === view.id)?.name ?? ""}`;
  return null;
}

function findNotebook(nodes: readonly NotebookNode[], id: string): NotebookNode | undefined {
  for (const node of nodes) {
    if (node.notebook.id === id) return node;
    const inside = findNotebook(node.children, id);
    if (inside) return inside;
  }
  return undefined;
}

/** A name inside running text: a notebook's in the language's quotation marks, a tag's as it is. */
export function quotedName(view: ViewSelection, name: string): string {
  if (view.kind !== "notebook") return name;
  return currentLanguage() === "ru" ? `«${name}»` : `“${name}”`;
}

export function heading(view: ViewSelection, name: string | null, searching: boolean, scope: SearchScopeFlag): string {
  if (view.kind === "trash") return msg("sb.trash");
  if (view.kind === "all") return searching ? msg("list.search") : msg("sb.allNotes");
  const n = name ?? "";
  if (!searching) return n;
  return scope === "here" ? shellMsg("list.searchIn", { name: quotedName(view, n) }) : shellMsg("list.searchAll");
}

/** The second line of a trash row. */
export function trashSubline(entry: TrashEntry, now: number): string {
  if (entry.type === "notebook") {
    return entry.itemCount > 1 ? msg("trash.nbSub", { count: entry.itemCount - 1 }) : msg("trash.nbEmptySub");
  }
  const left = entry.expiresAt - now;
  const days = Math.ceil(left / DAY_MS);
  if (days <= 1) return left <= 0 ? msg("trash.expiresSoon") : msg("trash.expiresDay");
  return msg("trash.expiresIn", { count: days });
}

/** The flattened tree for the notebook picker, depth first in the tree's order. */
export function flattenTree(nodes: readonly NotebookNode[]): NotebookNode[] {
  const out: NotebookNode[] = [];
  const walk = (list: readonly NotebookNode[]) => {
    for (const node of list) {
      out.push(node);
      walk(node.children);
    }
  };
  walk(nodes);
  return out;
}

export type EmptyKind = "trash" | "noHitsHere" | "noHits" | "loading" | "all" | "notebook" | "tag";

/** Which empty state an answer with no rows shows. */
export function emptyKind(answer: ListAnswer, syncLoading: boolean): EmptyKind {
  if (answer.kind === "trash") return "trash";
  if (answer.kind === "hits") return answer.scope === "here" && scopeApplies(answer.view) ? "noHitsHere" : "noHits";
  if (answer.view.kind === "all") return syncLoading ? "loading" : "all";
  return answer.view.kind === "notebook" ? "notebook" : "tag";
}
