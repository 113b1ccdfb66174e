// Trash groups: what was trashed together comes back together. Membership is
// carried by the items (`trashId` names the item whose trashing took them
// there), so the groups are worked out from the trashed items each time.
import type { Item, NotebookItem, NoteItem } from "./item";

export const TRASH_RETENTION_MS = 2_592_000_000;

export type Trashable = NoteItem | NotebookItem;

export function isTrashable(item: Item | null | undefined): item is Trashable {
  return !!item && !item.deleted && (item.type === "note" || item.type === "notebook");
}

const parentOf = (item: Trashable): string | null => (item.type === "note" ? item.notebookId : item.parentId);

/** Ids of `rootId` and every notebook below it among `notebooks`. */
export function subtreeIds(rootId: string, notebooks: readonly NotebookItem[]): Set<string> {
  const children = new Map<string, string[]>();
  for (const nb of notebooks) {
    if (nb.parentId === null) continue;
    const list = children.get(nb.parentId);
    if (list) list.push(nb.id);
    else children.set(nb.parentId, [nb.id]);
  }
  // The visited set also ends a cycle that a merge of two devices' moves left.
  const found = new Set<string>([rootId]);
  const queue = [rootId];
  while (queue.length > 0) {
    for (const child of children.get(queue.pop()!) ?? []) {
      if (!found.has(child)) {
        found.add(child);
        queue.push(child);
      }
    }
  }
  return found;
}

/** The items that return with `item`, `item` first; `trashed` are all trashed items. */
export function groupOf(item: Trashable, trashed: readonly Trashable[]): Trashable[] {
  if (item.type === "note") return [item];
  const sameTrash = trashed.filter((t) => t.trashId === item.trashId && t.id !== item.id);
  const notebooks = sameTrash.filter((t): t is NotebookItem => t.type === "notebook");
  const subtree = subtreeIds(item.id, notebooks);
  const members: Trashable[] = [item];
  for (const t of sameTrash) {
    if (t.type === "notebook" ? subtree.has(t.id) : t.notebookId !== null && subtree.has(t.notebookId)) members.push(t);
  }
  return members;
}

export interface TrashGroup {
  root: Trashable;
  /** The root first. */
  members: Trashable[];
}

export function trashGroups(trashed: readonly Trashable[]): TrashGroup[] {
  const groups = new Map<string, Trashable[]>();
  for (const item of trashed) groups.set(item.id, groupOf(item, trashed));
  const memberIds = new Map<string, Set<string>>();
  for (const [id, members] of groups) memberIds.set(id, new Set(members.map((m) => m.id)));
  // An item is inside another's group unless the two groups hold each other,
  // which only happens for damaged data (a cycle) and then keeps both.
  const containedBy = new Map<string, string[]>();
  for (const [owner, ids] of memberIds) {
    for (const id of ids) {
      if (id === owner) continue;
      const list = containedBy.get(id);
      if (list) list.push(owner);
      else containedBy.set(id, [owner]);
    }
  }
  const result: TrashGroup[] = [];
  for (const item of trashed) {
    const own = memberIds.get(item.id)!;
    const isRoot = (containedBy.get(item.id) ?? []).every((owner) => own.has(owner));
    if (isRoot) result.push({ root: item, members: groups.get(item.id)! });
  }
  return result;
}

/** The latest moment anything in the group was trashed or changed. */
export function freshestTime(members: readonly Trashable[]): number {
  return Math.max(...members.map((m) => Math.max(m.trashedAt ?? 0, m.updatedAt)));
}

export function isExpired(members: readonly Trashable[], now: number, retention: number): boolean {
  return freshestTime(members) <= now - retention;
}

export { parentOf };
