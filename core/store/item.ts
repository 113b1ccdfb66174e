// The item record shared by the local store, sealing, sync and merge. Items
// are plain JSON objects: fields written by a newer client ride along as
// further own properties and survive everything but tombstoning.
import { CorruptDataError, UnsupportedFormatError } from "../errors";
import { type RandomBytes, sodiumRandomBytes } from "./random";

export type ItemType = "note" | "notebook" | "tag" | "resource";

interface ItemBase {
  id: string;
  createdAt: number;
  updatedAt: number;
  deleted: boolean;
}

export interface NoteItem extends ItemBase {
  type: "note";
  notebookId: string | null;
  title: string;
  body: string;
  tagIds: string[];
  trashedAt?: number;
  trashId?: string;
  pinnedAt?: number;
}

export interface NotebookItem extends ItemBase {
  type: "notebook";
  parentId: string | null;
  title: string;
  trashedAt?: number;
  trashId?: string;
}

export interface TagItem extends ItemBase {
  type: "tag";
  name: string;
}

export interface ResourceItem extends ItemBase {
  type: "resource";
  blobId: string;
  mime: string;
  size: number;
  filename: string;
}

export type Item = NoteItem | NotebookItem | TagItem | ResourceItem;
export type ItemOfType<T extends ItemType> = Extract<Item, { type: T }>;

export const DEFAULT_MIME = "application/octet-stream";

const OPTIONAL_FIELDS = ["trashedAt", "trashId", "pinnedAt"] as const;
const COMMON_FIELDS = ["id", "type", "createdAt", "updatedAt", "deleted"];
const KNOWN_FIELDS: Record<ItemType, ReadonlySet<string>> = {
  note: new Set([...COMMON_FIELDS, "notebookId", "title", "body", "tagIds", "trashedAt", "trashId", "pinnedAt"]),
  notebook: new Set([...COMMON_FIELDS, "parentId", "title", "trashedAt", "trashId"]),
  tag: new Set([...COMMON_FIELDS, "name"]),
  resource: new Set([...COMMON_FIELDS, "blobId", "mime", "size", "filename"]),
};

// ---------------------------------------------------------------- ids

export function newUuid(random: RandomBytes = sodiumRandomBytes): string {
  const bytes = random(16);
  bytes[6] = (bytes[6]! & 0x0f) | 0x40;
  bytes[8] = (bytes[8]! & 0x3f) | 0x80;
  const hex = Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

/** Free of duplicates and in character-code order, as every note keeps them. */
export function normaliseTagIds(tagIds: readonly string[]): string[] {
  return [...new Set(tagIds)].sort(compareCodeUnits);
}

function compareCodeUnits(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

// ---------------------------------------------------------------- constructors

export interface MakeOptions {
  id?: string;
  now?: number;
  random?: RandomBytes;
}

function base<T extends ItemType>(type: T, options: MakeOptions) {
  const now = options.now ?? Date.now();
  return {
    id: options.id ?? newUuid(options.random),
    type,
    createdAt: now,
    updatedAt: now,
    deleted: false,
  };
}

export function makeNote(
  fields: { notebookId?: string | null; title?: string; body?: string; tagIds?: readonly string[] } = {},
  options: MakeOptions = {},
): NoteItem {
  return {
    ...base("note", options),
    notebookId: fields.notebookId ?? null,
    title: fields.title ?? "",
    body: fields.body ?? "",
    tagIds: normaliseTagIds(fields.tagIds ?? []),
  };
}

export function makeNotebook(
  fields: { parentId?: string | null; title?: string } = {},
  options: MakeOptions = {},
): NotebookItem {
  return { ...base("notebook", options), parentId: fields.parentId ?? null, title: fields.title ?? "" };
}

export function makeTag(fields: { name?: string } = {}, options: MakeOptions = {}): TagItem {
  return { ...base("tag", options), name: fields.name ?? "" };
}

export function makeResource(
  fields: { blobId: string; mime?: string; size?: number; filename?: string },
  options: MakeOptions = {},
): ResourceItem {
  return {
    ...base("resource", options),
    blobId: fields.blobId,
    mime: fields.mime ?? DEFAULT_MIME,
    size: fields.size ?? 0,
    filename: fields.filename ?? "",
  };
}

// ---------------------------------------------------------------- changes

type Nullable<T> = { [K in keyof T]?: undefined extends T[K] ? Exclude<T[K], undefined> | null : T[K] };
type Fixed = "id" | "type" | "createdAt" | "updatedAt" | "deleted";

/** The changeable fields of a kind; optional ones may be given null to clear them. */
export type ItemPatch<T extends Item> = Nullable<Omit<T, Fixed>>;

/** A clock set back must not make a change look older than the one before. */
function nextUpdatedAt(previous: number, now: number | undefined): number {
  return Math.max(now ?? Date.now(), previous + 1);
}

export function applyPatch<T extends Item>(item: T, patch: ItemPatch<T>, now?: number): T {
  const next: Record<string, unknown> = { ...item };
  for (const [key, value] of Object.entries(patch)) {
    if (value === undefined || COMMON_FIELDS.includes(key)) continue;
    Object.defineProperty(next, key, { value, enumerable: true, writable: true, configurable: true });
  }
  if (next.type === "note") next.tagIds = normaliseTagIds(next.tagIds as string[]);
  for (const key of OPTIONAL_FIELDS) {
    if (next[key] === null || next[key] === undefined) delete next[key];
  }
  next.updatedAt = nextUpdatedAt(item.updatedAt, now);
  return next as unknown as T;
}

export function makeTombstone<T extends Item>(item: T, now?: number): T {
  const common = {
    id: item.id,
    type: item.type,
    createdAt: item.createdAt,
    updatedAt: nextUpdatedAt(item.updatedAt, now),
    deleted: true,
  };
  switch (item.type) {
    case "note":
      return { ...common, notebookId: null, title: "", body: "", tagIds: [] } as NoteItem as T;
    case "notebook":
      return { ...common, parentId: null, title: "" } as NotebookItem as T;
    case "tag":
      return { ...common, name: "" } as TagItem as T;
    case "resource":
      return { ...common, blobId: "", mime: "", size: 0, filename: "" } as ResourceItem as T;
  }
}

export function isTrashed(item: Item): boolean {
  return !item.deleted && (item.type === "note" || item.type === "notebook") && typeof item.trashedAt === "number";
}

// ---------------------------------------------------------------- canonical text

/**
 * The text that is sealed for sync and compared: keys sorted at every depth,
 * no white space, numbers in their shortest form, whole numbers written out.
 */
export function canonicalItemJson(item: Item): string {
  const copy: Record<string, unknown> = { ...item };
  for (const key of OPTIONAL_FIELDS) {
    if (copy[key] === null || copy[key] === undefined) delete copy[key];
  }
  return canonicalJson(copy);
}

export function sameItem(a: Item, b: Item): boolean {
  return canonicalItemJson(a) === canonicalItemJson(b);
}

export function canonicalJson(value: unknown): string {
  if (value === null) return "null";
  switch (typeof value) {
    case "boolean":
      return value ? "true" : "false";
    case "number":
      return canonicalNumber(value);
    case "string":
      // The standard escapes; lone surrogates are escaped too, since written
      // raw they would turn into U+FFFD once the text is encoded as UTF-8.
      return JSON.stringify(value);
    case "object":
      if (Array.isArray(value)) {
        return `[${value.map((v) => (v === undefined || typeof v === "function" ? "null" : canonicalJson(v))).join(",")}]`;
      }
      return canonicalObject(value as Record<string, unknown>);
    default:
      // As JSON.stringify would do for the stored form: nothing to write.
      return "null";
  }
}

function canonicalObject(object: Record<string, unknown>): string {
  const parts: string[] = [];
  for (const key of Object.keys(object).sort(compareCodeUnits)) {
    const value = object[key];
    if (value === undefined || typeof value === "function") continue;
    parts.push(`${JSON.stringify(key)}:${canonicalJson(value)}`);
  }
  return `{${parts.join(",")}}`;
}

function canonicalNumber(n: number): string {
  if (!Number.isFinite(n)) return "null";
  // JavaScript switches to exponent form from 1e21 on; whole numbers are
  // written out in full.
  if (Number.isInteger(n) && Math.abs(n) >= 1e21) return BigInt(n).toString();
  return Object.is(n, -0) ? "0" : String(n);
}

// ---------------------------------------------------------------- parsing

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

const isText = (v: unknown): v is string => typeof v === "string";
const isTextOrNull = (v: unknown): v is string | null => v === null || typeof v === "string";
const isFiniteNumber = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

function kindFields(type: ItemType, input: Record<string, unknown>): Record<string, unknown> {
  switch (type) {
    case "note": {
      const { notebookId, title, body, tagIds } = input;
      if (!isTextOrNull(notebookId) || !isText(title) || !isText(body) || !Array.isArray(tagIds) || !tagIds.every(isText)) {
        throw new CorruptDataError("malformed note");
      }
      return { notebookId, title, body, tagIds: normaliseTagIds(tagIds) };
    }
    case "notebook": {
      const { parentId, title } = input;
      if (!isTextOrNull(parentId) || !isText(title)) throw new CorruptDataError("malformed notebook");
      return { parentId, title };
    }
    case "tag": {
      const { name } = input;
      if (!isText(name)) throw new CorruptDataError("malformed tag");
      return { name };
    }
    case "resource": {
      const { blobId, mime, size, filename } = input;
      if (!isText(blobId) || !isText(mime) || !isFiniteNumber(size) || !isText(filename)) {
        throw new CorruptDataError("malformed resource");
      }
      return { blobId, mime, size, filename };
    }
  }
}

function isItemType(value: unknown): value is ItemType {
  return value === "note" || value === "notebook" || value === "tag" || value === "resource";
}

/** Validates an item that comes from outside: a row, a revision, a payload. */
export function parseItem(value: unknown): Item {
  if (!isRecord(value)) throw new CorruptDataError("item is not an object");
  const { id, type, createdAt, updatedAt, deleted } = value;
  if (!isText(id) || !isFiniteNumber(createdAt) || !isFiniteNumber(updatedAt) || typeof deleted !== "boolean") {
    throw new CorruptDataError("malformed item");
  }
  if (!isItemType(type)) throw new UnsupportedFormatError(`unknown item type: ${String(type)}`);

  const item: Record<string, unknown> = { id, type, createdAt, updatedAt, deleted, ...kindFields(type, value) };
  const known = KNOWN_FIELDS[type];
  for (const [key, extra] of Object.entries(value)) {
    // Defined rather than assigned: an extra field named "__proto__" must
    // stay a field and not replace the item's prototype.
    if (!known.has(key)) Object.defineProperty(item, key, { value: extra, enumerable: true, writable: true, configurable: true });
  }
  if (!deleted && (type === "note" || type === "notebook")) {
    if (isFiniteNumber(value.trashedAt)) item.trashedAt = value.trashedAt;
    if (isText(value.trashId)) item.trashId = value.trashId;
    if (type === "note" && isFiniteNumber(value.pinnedAt)) item.pinnedAt = value.pinnedAt;
  }
  return item as unknown as Item;
}
