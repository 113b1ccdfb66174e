// Which fields each kind of item knows, in the order the item model lists
// them. Merge picks field by field and the conflict copy's id hashes fields in
// this order, so the lists are fixed here once for both.
import type { Item, ItemType } from "../store/item";

export const COMMON_FIELDS = ["id", "createdAt", "updatedAt", "deleted", "type"] as const;

export const KIND_FIELDS: Readonly<Record<ItemType, readonly string[]>> = {
  note: ["notebookId", "title", "body", "tagIds"],
  notebook: ["parentId", "title"],
  tag: ["name"],
  resource: ["blobId", "mime", "size", "filename"],
};

/** Fields present only while they hold a value; never null on a stored item. */
export const OPTIONAL_FIELDS: Readonly<Record<ItemType, readonly string[]>> = {
  note: ["trashedAt", "trashId", "pinnedAt"],
  notebook: ["trashedAt", "trashId"],
  tag: [],
  resource: [],
};

const KNOWN: Readonly<Record<ItemType, ReadonlySet<string>>> = {
  note: new Set([...COMMON_FIELDS, ...KIND_FIELDS.note, ...OPTIONAL_FIELDS.note]),
  notebook: new Set([...COMMON_FIELDS, ...KIND_FIELDS.notebook, ...OPTIONAL_FIELDS.notebook]),
  tag: new Set([...COMMON_FIELDS, ...KIND_FIELDS.tag]),
  resource: new Set([...COMMON_FIELDS, ...KIND_FIELDS.resource]),
};

function compareCodeUnits(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

/** Names of the fields a newer client added, in character-code order. */
export function extraFieldNames(type: ItemType, ...items: readonly Item[]): string[] {
  const names = new Set<string>();
  for (const item of items) for (const name of Object.keys(item)) if (!KNOWN[type].has(name)) names.add(name);
  return [...names].sort(compareCodeUnits);
}

/**
 * A field's value, or undefined when the item does not have it as its own:
 * an extra field may be named like a property every object inherits.
 */
export function ownField(item: Item, name: string): unknown {
  return Object.hasOwn(item, name) ? (item as unknown as Record<string, unknown>)[name] : undefined;
}

/** Sets a field as an own property even when it is named "__proto__". */
export function setField(target: Record<string, unknown>, name: string, value: unknown): void {
  Object.defineProperty(target, name, { value, enumerable: true, writable: true, configurable: true });
}
