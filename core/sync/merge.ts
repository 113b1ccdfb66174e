// Merging a remote version of an item with the local one against the version
// both last agreed on. Pure: the sync engine stores what comes back. Every
// tie is broken the same way on every device (equal times: remote wins), so
// two devices that merge the same versions end up agreeing.
import { type Item, type NoteItem, canonicalJson, normaliseTagIds, sameItem } from "../store/item";
import { diff3Merge } from "./diff3";
import { OPTIONAL_FIELDS, extraFieldNames, ownField, setField } from "./fields";

export const CONFLICT_SUFFIX_EN = " (conflict)";
export const CONFLICT_SUFFIX_RU = " (конфликт)";

/** The conflict mark for an interface language; Russian for anything but English. */
export function conflictSuffixFor(language: string): string {
  return language === "en" ? CONFLICT_SUFFIX_EN : CONFLICT_SUFFIX_RU;
}

export interface MergeOptions {
  copyId: (local: Item, remote: Item) => string;
  /** Asked only when a copy is made, so the language of that moment counts. */
  conflictSuffix?: string | (() => string) | undefined;
}

export interface MergeResult {
  merged: Item;
  conflictCopy: NoteItem | null;
}

export interface BodyMerge {
  body: string;
  conflict: boolean;
}

type Side = "local" | "remote";

/**
 * One field's three-way pick over comparison keys: the side that changed,
 * else, when both did, the newer one.
 */
function pickSide(local: unknown, remote: unknown, base: unknown, localNewer: boolean): Side {
  if (local === remote) return "local";
  if (local === base) return "remote";
  if (remote === base) return "local";
  return localNewer ? "local" : "remote";
}

/** Comparison key of an extra field: its JSON text, or "" for an absent field. */
function jsonKey(value: unknown): string {
  return value === undefined ? "" : canonicalJson(value);
}

/** Absent and null are one value for the optional fields. */
function orNull(value: unknown): unknown {
  return value ?? null;
}

/** The one-by-one fields of a kind; the trash pair, pin, tags and body are merged apart. */
const PICKED_FIELDS: Readonly<Record<Item["type"], readonly string[]>> = {
  note: ["notebookId", "title"],
  notebook: ["parentId", "title"],
  tag: ["name"],
  resource: ["blobId", "mime", "size", "filename"],
};

/** What the picks compare against when there is no live base: the item with nothing in it. */
export function emptyBase(local: Item): Item {
  const empty: Record<string, unknown> = { ...local, deleted: false };
  for (const name of OPTIONAL_FIELDS[local.type]) delete empty[name];
  switch (local.type) {
    case "note":
      return { ...empty, notebookId: null, title: "", body: "", tagIds: [] } as unknown as Item;
    case "notebook":
      return { ...empty, parentId: null, title: "" } as unknown as Item;
    case "tag":
      return { ...empty, name: "" } as unknown as Item;
    case "resource":
      return { ...empty, blobId: "", mime: "", filename: "", size: 0 } as unknown as Item;
  }
}

function changedSince(base: Item | null, side: Item): boolean {
  if (base === null) return true;
  return !sameItem({ ...side, createdAt: 0, updatedAt: 0 }, { ...base, createdAt: 0, updatedAt: 0 });
}

export function mergeTags(base: readonly string[], local: readonly string[], remote: readonly string[]): string[] {
  const inBase = new Set(base);
  const inLocal = new Set(local);
  const inRemote = new Set(remote);
  const kept = base.filter((id) => inLocal.has(id) && inRemote.has(id));
  const added = [...local, ...remote].filter((id) => !inBase.has(id));
  return normaliseTagIds([...kept, ...added]);
}

export function mergeBody(base: string, local: string, remote: string): BodyMerge {
  if (local === remote) return { body: local, conflict: false };
  if (base === local) return { body: remote, conflict: false };
  if (base === remote) return { body: local, conflict: false };
  const chunks = diff3Merge(local.split("\n"), base.split("\n"), remote.split("\n"));
  const lines: string[] = [];
  for (const chunk of chunks) {
    // Overlapping edits are never resolved here: the note keeps what the user
    // sees on this device and the other version becomes a copy.
    if ("conflict" in chunk) return { body: local, conflict: true };
    for (const line of chunk.ok) lines.push(line);
  }
  return { body: lines.join("\n"), conflict: false };
}

function resolveSuffix(suffix: MergeOptions["conflictSuffix"]): string {
  const text = typeof suffix === "function" ? suffix() : suffix;
  return text ?? CONFLICT_SUFFIX_RU;
}

function conflictCopy(local: NoteItem, remote: NoteItem, merged: NoteItem, options: MergeOptions): NoteItem {
  return {
    id: options.copyId(local, remote),
    type: "note",
    createdAt: remote.updatedAt,
    updatedAt: remote.updatedAt,
    deleted: false,
    notebookId: merged.notebookId,
    title: remote.title + resolveSuffix(options.conflictSuffix),
    body: remote.body,
    tagIds: [...remote.tagIds],
  };
}

export function mergeItem(base: Item | null, local: Item, remote: Item, options: MergeOptions): MergeResult {
  const createdAt = Math.min(local.createdAt, remote.createdAt);
  const updatedAt = Math.max(local.updatedAt, remote.updatedAt);
  if (local.type !== remote.type) return { merged: remote, conflictCopy: null };

  const localChanged = changedSince(base, local);
  const remoteChanged = changedSince(base, remote);
  // Deletion against edit: the edit wins, so nobody loses what they wrote.
  if (local.deleted && remote.deleted) return { merged: remote, conflictCopy: null };
  if (local.deleted) {
    return { merged: remoteChanged ? remote : { ...local, createdAt, updatedAt }, conflictCopy: null };
  }
  if (remote.deleted) {
    return { merged: localChanged ? { ...local, createdAt, updatedAt } : remote, conflictCopy: null };
  }

  const from = base !== null && !base.deleted ? base : emptyBase(local);
  const localNewer = local.updatedAt > remote.updatedAt;
  const merged: Record<string, unknown> = { ...local, createdAt, updatedAt };
  const take = (side: Side, name: string): void => {
    const value = ownField(side === "local" ? local : remote, name);
    if (value === undefined) delete merged[name];
    else setField(merged, name, value);
  };

  for (const name of PICKED_FIELDS[local.type]) {
    take(pickSide(ownField(local, name), ownField(remote, name), ownField(from, name), localNewer), name);
  }
  for (const name of extraFieldNames(local.type, local, remote)) {
    const key = (item: Item) => jsonKey(ownField(item, name));
    take(pickSide(key(local), key(remote), key(from), localNewer), name);
  }
  if (local.type === "note" || local.type === "notebook") {
    const key = (item: Item) => canonicalJson([orNull(ownField(item, "trashedAt")), orNull(ownField(item, "trashId"))]);
    const side = pickSide(key(local), key(remote), key(from), localNewer);
    take(side, "trashedAt");
    take(side, "trashId");
  }
  if (local.type === "note") {
    const key = (item: Item) => orNull(ownField(item, "pinnedAt"));
    take(pickSide(key(local), key(remote), key(from), localNewer), "pinnedAt");
  }
  for (const name of OPTIONAL_FIELDS[local.type]) if (merged[name] === null || merged[name] === undefined) delete merged[name];

  if (local.type === "note" && remote.type === "note") {
    const note = merged as unknown as NoteItem;
    const baseNote = from as NoteItem;
    note.tagIds = mergeTags(baseNote.tagIds, local.tagIds, remote.tagIds);
    const body = mergeBody(baseNote.body, local.body, remote.body);
    note.body = body.body;
    return { merged: note, conflictCopy: body.conflict ? conflictCopy(local, remote, note, options) : null };
  }
  return { merged: merged as unknown as Item, conflictCopy: null };
}
