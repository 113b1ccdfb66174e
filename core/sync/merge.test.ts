import { describe, expect, it } from "vitest";
import {
  type Item,
  type NoteItem,
  applyPatch,
  makeNote,
  makeNotebook,
  makeResource,
  makeTag,
  makeTombstone,
  parseItem,
} from "../store/item";
import { CONFLICT_SUFFIX_EN, CONFLICT_SUFFIX_RU, conflictSuffixFor, mergeItem, mergeTags } from "./merge";

const T0 = 1_700_000_000_000;
const ID = "0f8fad5b-d9cb-469f-a165-70867728950e";
const COPY_ID = "11111111-2222-4333-8444-555555555555";
const TEN = Array.from({ length: 10 }, (_, i) => `line ${i + 1}`).join("\n");
const options = { copyId: () => COPY_ID, conflictSuffix: CONFLICT_SUFFIX_EN };

const note = (fields: Parameters<typeof makeNote>[0] = {}) =>
  makeNote({ title: "Plan", body: TEN, notebookId: "nb-1", tagIds: ["t-a", "t-b"], ...fields }, { id: ID, now: T0 });
/** A change made at the given time after T0. */
const at = <T extends Item>(item: T, patch: Parameters<typeof applyPatch<T>>[1], dt: number) => applyPatch(item, patch, T0 + dt);
const withLine = (n: number, text: string) => TEN.split("\n").map((l, i) => (i === n - 1 ? text : l)).join("\n");

describe("mergeItem on notes", () => {
  const base = note();
  it.each<[string, NoteItem | null, NoteItem, NoteItem, Partial<NoteItem>]>([
    ["keeps a local rename and a remote move", base, at(base, { title: "Trip" }, 10), at(base, { notebookId: "nb-2" }, 20), { title: "Trip", notebookId: "nb-2" }],
    ["gives a field changed on both sides to the newer local side", base, at(base, { title: "L" }, 30), at(base, { title: "R" }, 20), { title: "L" }],
    ["gives a field changed on both sides to the newer remote side", base, at(base, { title: "L" }, 10), at(base, { title: "R" }, 20), { title: "R" }],
    ["gives a field changed on both sides at the same time to the remote side", base, at(base, { title: "L" }, 20), at(base, { title: "R" }, 20), { title: "R" }],
    ["merges tags as sets", base, at(base, { tagIds: ["t-a", "t-x"] }, 10), at(base, { tagIds: ["t-a", "t-b", "t-0"] }, 20), { tagIds: ["t-0", "t-a", "t-x"] }],
    ["merges body edits far apart", base, at(base, { body: withLine(3, "L") }, 10), at(base, { body: withLine(8, "R") }, 20), { body: withLine(8, "R").replace("line 3", "L") }],
    ["takes a pin made on one side and a trashing made on the other", base, at(base, { pinnedAt: T0 + 5 }, 10), at(base, { trashedAt: T0 + 7, trashId: ID }, 20), { pinnedAt: T0 + 5, trashedAt: T0 + 7, trashId: ID }],
    ["lets an unpin win over an untouched pin", at(base, { pinnedAt: T0 }, 1), at(base, { pinnedAt: T0 }, 30), at(base, { pinnedAt: null }, 20), { pinnedAt: undefined }],
    ["fills an empty title from the other side when there is no base", null, note({ title: "" }), note({ title: "Remote" }), { title: "Remote" }],
  ])("%s", (_name, b, local, remote, expected) => {
    const { merged, conflictCopy } = mergeItem(b, local, remote, options);
    expect(conflictCopy).toBeNull();
    const want: Record<string, unknown> = { ...local, ...expected, updatedAt: Math.max(local.updatedAt, remote.updatedAt) };
    for (const key of Object.keys(want)) if (want[key] === undefined) delete want[key];
    expect(merged).toStrictEqual(want);
  });

  it("keeps the local body and makes a marked copy of the remote version when edits touch", () => {
    const local = at(base, { body: withLine(3, "local edit"), tagIds: ["t-a", "t-l"] }, 30);
    const remote = at(base, { body: withLine(4, "remote edit"), title: "Remote plan", notebookId: "nb-2" }, 20);
    const { merged, conflictCopy } = mergeItem(base, local, remote, options);
    expect(merged).toMatchObject({ body: local.body, title: "Remote plan", notebookId: "nb-2", tagIds: ["t-a", "t-l"], updatedAt: T0 + 30 });
    expect(conflictCopy).toEqual({
      id: COPY_ID,
      type: "note",
      createdAt: T0 + 20,
      updatedAt: T0 + 20,
      deleted: false,
      notebookId: "nb-2",
      title: "Remote plan (conflict)",
      body: remote.body,
      tagIds: ["t-a", "t-b"],
    });
  });

  it("makes a copy for two different bodies without a base, and none for equal ones", () => {
    expect(mergeItem(null, note({ body: "mine" }), note({ body: "theirs" }), options).conflictCopy?.body).toBe("theirs");
    expect(mergeItem(null, note({ body: "same" }), note({ body: "same" }), options).conflictCopy).toBeNull();
  });

  it("marks the copy in the language asked for at the merge, Russian when none is set", () => {
    const local = at(base, { body: withLine(3, "L") }, 10);
    const remote = at(base, { body: withLine(3, "R") }, 20);
    let language = "en";
    const suffix = () => conflictSuffixFor(language);
    expect(mergeItem(base, local, remote, { ...options, conflictSuffix: suffix }).conflictCopy?.title).toBe("Plan (conflict)");
    language = "ru";
    expect(mergeItem(base, local, remote, { ...options, conflictSuffix: suffix }).conflictCopy?.title).toBe("Plan (конфликт)");
    expect(mergeItem(base, local, remote, { copyId: () => COPY_ID }).conflictCopy?.title).toBe(`Plan${CONFLICT_SUFFIX_RU}`);
  });

  it("takes the earlier creation and the later change time", () => {
    const local = { ...at(base, { title: "L" }, 10), createdAt: T0 - 5 };
    const remote = at(base, { notebookId: "nb-9" }, 40);
    expect(mergeItem(base, local, remote, options).merged).toMatchObject({ createdAt: T0 - 5, updatedAt: T0 + 40 });
  });
});

describe("mergeItem with deletions", () => {
  const base = note();
  const edited = at(base, { body: withLine(2, "edited") }, 10);
  const deleted = makeTombstone(base, T0 + 20);
  it.each<[string, Item | null, Item, Item, Item]>([
    ["brings back a note deleted here but edited remotely", base, deleted, edited, edited],
    ["keeps a note edited here but deleted remotely, with the later time", base, edited, deleted, { ...edited, updatedAt: T0 + 20 }],
    ["lets a local deletion stand against an unchanged remote", base, deleted, at(base, {}, 30), { ...deleted, updatedAt: T0 + 30 }],
    ["takes a remote deletion against an unchanged local note", base, at(base, {}, 5), deleted, deleted],
    ["takes the remote tombstone when both deleted", base, makeTombstone(base, T0 + 50), deleted, deleted],
    ["brings back a note deleted here when there is no base", null, deleted, edited, edited],
  ])("%s", (_name, b, local, remote, expected) => {
    expect(mergeItem(b, local, remote, options)).toEqual({ merged: expected, conflictCopy: null });
  });
});

describe("mergeItem on other kinds", () => {
  it("keeps a remote trashing of a notebook and a local rename of it", () => {
    const base = makeNotebook({ title: "Work" }, { id: ID, now: T0 });
    const local = at(base, { title: "Office" }, 30);
    const remote = at(base, { trashedAt: T0 + 20, trashId: ID }, 20);
    expect(mergeItem(base, local, remote, options).merged).toEqual({ ...local, trashedAt: T0 + 20, trashId: ID });
  });

  it("moves the trash pair as a unit", () => {
    const base = makeNotebook({ title: "Work" }, { id: ID, now: T0 });
    const local = at(base, { trashedAt: T0 + 10, trashId: "parent-1" }, 10);
    const remote = at(base, { trashedAt: T0 + 10, trashId: "parent-2" }, 20);
    expect(mergeItem(base, local, remote, options).merged).toMatchObject({ trashedAt: T0 + 10, trashId: "parent-2" });
  });

  it("picks tag and resource fields one by one", () => {
    const tag = makeTag({ name: "home" }, { id: ID, now: T0 });
    expect(mergeItem(tag, at(tag, { name: "Home" }, 30), at(tag, { name: "house" }, 20), options).merged).toMatchObject({ name: "Home" });
    const resource = makeResource({ blobId: "a".repeat(64), filename: "x.png", size: 3 }, { id: ID, now: T0 });
    const merged = mergeItem(resource, at(resource, { filename: "photo.png" }, 10), at(resource, { mime: "image/png" }, 20), options).merged;
    expect(merged).toMatchObject({ filename: "photo.png", mime: "image/png", blobId: "a".repeat(64), size: 3 });
  });

  it("returns the remote item when the kinds differ", () => {
    const remote = makeTag({ name: "x" }, { id: ID, now: T0 + 5 });
    expect(mergeItem(null, note(), remote, options)).toEqual({ merged: remote, conflictCopy: null });
  });
});

describe("mergeItem on fields of newer clients", () => {
  const withExtras = (item: Item, extras: Record<string, unknown>) => parseItem({ ...item, ...extras });
  const base = withExtras(note(), { color: { name: "red" }, keep: 1 });

  it("picks each extra field by its JSON text and drops one the newer side removed", () => {
    const local = withExtras(at(note(), { title: "L" }, 10), { color: { name: "blue" }, keep: 1 });
    const remote = withExtras(at(note(), {}, 20), { color: { name: "red" }, added: [1, 2] });
    const merged = mergeItem(base, local, remote, options).merged as unknown as Record<string, unknown>;
    expect(merged).toMatchObject({ title: "L", color: { name: "blue" }, added: [1, 2] });
    expect(merged).not.toHaveProperty("keep");
  });

  it("keeps an extra field named like an inherited property as a plain field", () => {
    const local = parseItem(JSON.parse(`{"__proto__":{"x":1},${JSON.stringify(at(note(), {}, 10)).slice(1)}`));
    const remote = parseItem(JSON.parse(`{"__proto__":{"x":2},${JSON.stringify(at(note(), {}, 20)).slice(1)}`));
    const merged = mergeItem(null, local, remote, options).merged;
    expect(Object.getPrototypeOf(merged)).toBe(Object.prototype);
    expect(Object.getOwnPropertyDescriptor(merged, "__proto__")?.value).toEqual({ x: 2 });
    // Not an own field on either side: must not be read from the prototype chain.
    const plain = mergeItem(note(), at(note(), {}, 1), at(note(), {}, 2), options).merged;
    expect(Object.hasOwn(plain, "constructor")).toBe(false);
  });
});

describe("mergeTags", () => {
  it.each([
    ["keeps a tag both still have and drops one either removed", ["a", "b"], ["a"], ["a", "b"], ["a"]],
    ["adds what either side added, once, in character-code order", ["m"], ["m", "z", "B"], ["m", "a", "z"], ["B", "a", "m", "z"]],
    ["unites both lists when there is no base", [], ["b"], ["a"], ["a", "b"]],
  ])("%s", (_name, base, local, remote, expected) => {
    expect(mergeTags(base, local, remote)).toEqual(expected);
  });
});
