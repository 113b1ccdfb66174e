import fc from "fast-check";
import { beforeAll, describe, expect, it } from "vitest";
import { CorruptDataError, UnsupportedFormatError } from "../errors";
import {
  type Item,
  type NoteItem,
  applyPatch,
  canonicalItemJson,
  canonicalJson,
  isTrashed,
  makeNote,
  makeNotebook,
  makeResource,
  makeTag,
  makeTombstone,
  newUuid,
  parseItem,
  sameItem,
} from "./item";
import { initRandom } from "./random";

const T0 = 1_700_000_000_000;
const ID = "0f8fad5b-d9cb-469f-a165-70867728950e";
const BLOB = "ab".repeat(32);

beforeAll(() => initRandom());

describe("newUuid", () => {
  it("sets the version and variant bits whatever the random bytes are", () => {
    expect(newUuid(() => new Uint8Array(16).fill(0xff))).toBe("ffffffff-ffff-4fff-bfff-ffffffffffff");
    expect(newUuid(() => new Uint8Array(16))).toBe("00000000-0000-4000-8000-000000000000");
  });

  it("gives distinct lower-case version 4 ids from libsodium's source", () => {
    const ids = new Set(Array.from({ length: 200 }, () => newUuid()));
    expect(ids.size).toBe(200);
    for (const id of ids) expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  });
});

describe("constructors", () => {
  it.each<[string, () => Item, Record<string, unknown>]>([
    ["a note", () => makeNote({}, { id: ID, now: T0 }), { notebookId: null, title: "", body: "", tagIds: [] }],
    ["a notebook", () => makeNotebook({}, { id: ID, now: T0 }), { parentId: null, title: "" }],
    ["a tag", () => makeTag({}, { id: ID, now: T0 }), { name: "" }],
    [
      "a resource",
      () => makeResource({ blobId: BLOB }, { id: ID, now: T0 }),
      { blobId: BLOB, mime: "application/octet-stream", size: 0, filename: "" },
    ],
  ])("make %s with defaults, both times now and no optional field", (_, make, fields) => {
    const item = make();
    expect(item).toEqual({ id: ID, type: item.type, createdAt: T0, updatedAt: T0, deleted: false, ...fields });
  });

  it("normalises the tag ids it is given", () => {
    expect(makeNote({ tagIds: ["b", "a", "b", "B"] }).tagIds).toEqual(["B", "a", "b"]);
  });

  it("takes a new id and the clock when none is given", () => {
    const before = Date.now();
    const note = makeNote();
    expect(note.id).toMatch(/^[0-9a-f-]{36}$/);
    expect(note.createdAt).toBeGreaterThanOrEqual(before);
  });
});

describe("applyPatch", () => {
  const note = makeNote({ title: "t", tagIds: ["x"] }, { id: ID, now: T0 });

  it.each([
    ["the clock moved on", T0 + 500, T0 + 500],
    ["the clock stands still", T0, T0 + 1],
    ["the clock was set back", T0 - 60_000, T0 + 1],
  ])("advances updatedAt when %s", (_, now, expected) => {
    expect(applyPatch(note, { title: "u" }, now).updatedAt).toBe(expected);
  });

  it("replaces the given fields, normalises tags and keeps createdAt and extra fields", () => {
    const withExtra = { ...note, colour: "red" } as NoteItem;
    const changed = applyPatch(withExtra, { body: "b", tagIds: ["z", "a", "z"] }, T0 + 1);
    expect(changed).toEqual({ ...withExtra, body: "b", tagIds: ["a", "z"], updatedAt: T0 + 1 });
    expect(withExtra.body).toBe("");
  });

  it("removes trash fields given null: the result is the untrashed note apart from updatedAt", () => {
    const trashed = applyPatch(note, { trashedAt: T0 + 5, trashId: ID }, T0 + 5);
    expect(isTrashed(trashed)).toBe(true);
    const restored = applyPatch(trashed, { trashedAt: null, trashId: null }, T0 + 9);
    expect(Object.keys(restored)).not.toContain("trashedAt");
    expect(Object.keys(restored)).not.toContain("trashId");
    expect(isTrashed(restored)).toBe(false);
    expect(canonicalItemJson({ ...restored, updatedAt: note.updatedAt })).toBe(canonicalItemJson(note));
  });

  it("leaves a field alone whose patch value is undefined", () => {
    const pinned = applyPatch(note, { pinnedAt: T0 + 3 }, T0 + 3);
    expect(applyPatch(pinned, { pinnedAt: undefined, title: undefined }, T0 + 4)).toMatchObject({ pinnedAt: T0 + 3, title: "t" });
  });

  it("never changes the id, type, createdAt or deleted flag, whatever the patch carries", () => {
    const patch = { id: "other", type: "tag", createdAt: 1, deleted: true, title: "u" } as never;
    expect(applyPatch(note, patch, T0 + 1)).toMatchObject({ id: ID, type: "note", createdAt: T0, deleted: false, title: "u" });
  });
});

describe("makeTombstone", () => {
  const extra = { fromNewerClient: { a: 1 } };
  it.each<[string, Item, Record<string, unknown>]>([
    [
      "a trashed, pinned note",
      { ...makeNote({ notebookId: ID, title: "t", body: "b", tagIds: ["x"] }, { id: ID, now: T0 }), trashedAt: T0, trashId: ID, pinnedAt: T0, ...extra },
      { notebookId: null, title: "", body: "", tagIds: [] },
    ],
    ["a trashed notebook", { ...makeNotebook({ parentId: ID, title: "n" }, { id: ID, now: T0 }), trashedAt: T0, trashId: ID, ...extra }, { parentId: null, title: "" }],
    ["a tag", { ...makeTag({ name: "n" }, { id: ID, now: T0 }), ...extra }, { name: "" }],
    [
      "a resource",
      { ...makeResource({ blobId: BLOB, mime: "image/png", size: 42, filename: "a.png" }, { id: ID, now: T0 }), ...extra },
      { blobId: "", mime: "", size: 0, filename: "" },
    ],
  ])("of %s empties its fields and drops optional and extra ones", (_, item, emptied) => {
    expect(makeTombstone(item, T0 - 10)).toEqual({
      id: ID,
      type: item.type,
      createdAt: T0,
      updatedAt: T0 + 1,
      deleted: true,
      ...emptied,
    });
  });
});

describe("isTrashed", () => {
  const note = makeNote({}, { id: ID, now: T0 });
  it.each<[string, Item, boolean]>([
    ["a live note with trashedAt", { ...note, trashedAt: T0 }, true],
    ["a live notebook with trashedAt", { ...makeNotebook({}, { id: ID, now: T0 }), trashedAt: T0 }, true],
    ["a note without trashedAt", note, false],
    ["a tombstone carrying trashedAt", { ...note, deleted: true, trashedAt: T0 }, false],
    ["a tag carrying trashedAt", { ...makeTag({}, { id: ID, now: T0 }), trashedAt: T0 } as Item, false],
  ])("%s: %s", (_, item, expected) => {
    expect(isTrashed(item)).toBe(expected);
  });
});

describe("canonical text", () => {
  it("sorts keys at every depth, writes no spaces and keeps array order", () => {
    const note = { ...makeNote({ tagIds: ["b", "a"] }, { id: ID, now: T0 }), z: { b: [3, { d: 1, c: 2 }], a: null } } as NoteItem;
    expect(canonicalItemJson(note)).toBe(
      `{"body":"","createdAt":${T0},"deleted":false,"id":"${ID}","notebookId":null,"tagIds":["a","b"],"title":"","type":"note","updatedAt":${T0},"z":{"a":null,"b":[3,{"c":2,"d":1}]}}`,
    );
  });

  it.each([
    [1e21, "1000000000000000000000"],
    [-0, "0"],
    [0.1, "0.1"],
    [1.5e-7, "1.5e-7"],
    [2 ** 53 + 2, "9007199254740994"],
    [123.456, "123.456"],
  ])("writes the number %d as %s", (n, text) => {
    expect(canonicalJson(n)).toBe(text);
  });

  it("escapes quotes, backslashes and control characters and writes everything else as is", () => {
    expect(canonicalJson('a"b\\c\n\u0001ё\u{1F600}/')).toBe('"a\\"b\\\\c\\n\\u0001ё\u{1F600}/"');
  });

  it("treats pinnedAt null and pinnedAt absent as the same item", () => {
    const note = makeNote({}, { id: ID, now: T0 });
    expect(sameItem(note, { ...note, pinnedAt: null } as unknown as NoteItem)).toBe(true);
    expect(sameItem(note, { ...note, pinnedAt: T0 })).toBe(false);
  });

  it("does not depend on key order, and parses back to the same item", () => {
    fc.assert(
      fc.property(fc.jsonValue(), fc.string(), (extra, title) => {
        const note = { ...makeNote({ title }, { id: ID, now: T0 }), extra } as NoteItem;
        const reversed = Object.fromEntries(Object.entries(note).reverse()) as NoteItem;
        const text = canonicalItemJson(note);
        expect(canonicalItemJson(reversed)).toBe(text);
        expect(canonicalItemJson(parseItem(JSON.parse(text)))).toBe(text);
      }),
      { seed: 20240611, numRuns: 300 },
    );
  });
});

describe("parseItem", () => {
  const note = { id: ID, type: "note", createdAt: T0, updatedAt: T0, deleted: false, notebookId: null, title: "", body: "", tagIds: [] };

  it.each<[string, unknown, typeof CorruptDataError | typeof UnsupportedFormatError, string]>([
    ["a text", "note", CorruptDataError, "item is not an object"],
    ["null", null, CorruptDataError, "item is not an object"],
    ["an array", [note], CorruptDataError, "item is not an object"],
    ["an item without deleted", { ...note, deleted: undefined }, CorruptDataError, "malformed item"],
    ["an item with a text updatedAt", { ...note, updatedAt: "1" }, CorruptDataError, "malformed item"],
    ["an item with a numeric id", { ...note, id: 5 }, CorruptDataError, "malformed item"],
    ["a note whose tagIds hold a number", { ...note, tagIds: ["a", 1] }, CorruptDataError, "malformed note"],
    ["a note without body", { ...note, body: undefined }, CorruptDataError, "malformed note"],
    ["a notebook with a numeric parentId", { ...note, type: "notebook", parentId: 3, title: "" }, CorruptDataError, "malformed notebook"],
    ["a tag without name", { ...note, type: "tag" }, CorruptDataError, "malformed tag"],
    ["a resource with a text size", { ...note, type: "resource", blobId: BLOB, mime: "", size: "1", filename: "" }, CorruptDataError, "malformed resource"],
    ["an unheard-of kind", { ...note, type: "sketch" }, UnsupportedFormatError, "unknown item type: sketch"],
    ["an item without type", { ...note, type: undefined }, UnsupportedFormatError, "unknown item type: undefined"],
  ])("refuses %s", (_, input, kind, message) => {
    const parse = () => parseItem(input === undefined ? input : JSON.parse(JSON.stringify(input)));
    expect(parse).toThrow(kind);
    expect(parse).toThrow(new RegExp(`^${message}$`));
  });

  it("normalises tag ids and keeps extra fields, which tombstoning then drops", () => {
    const parsed = parseItem({ ...note, tagIds: ["b", "a", "b"], colour: "red", nested: { x: [1] } });
    expect(parsed).toEqual({ ...note, tagIds: ["a", "b"], colour: "red", nested: { x: [1] } });
    expect(Object.keys(makeTombstone(parsed, T0 + 1))).not.toContain("colour");
  });

  it("keeps an extra field named __proto__ as a field", () => {
    const parsed = parseItem(JSON.parse(`{"id":"${ID}","type":"tag","createdAt":1,"updatedAt":1,"deleted":false,"name":"n","__proto__":{"polluted":true}}`));
    expect(Object.getPrototypeOf(parsed)).toBe(Object.prototype);
    expect((parsed as unknown as Record<string, unknown>).polluted).toBeUndefined();
    expect(canonicalItemJson(parsed)).toContain('"__proto__":{"polluted":true}');
  });

  it.each<[string, Record<string, unknown>, Record<string, unknown>]>([
    ["a live note keeps valid optional fields", { ...note, trashedAt: 5, trashId: ID, pinnedAt: 6 }, { trashedAt: 5, trashId: ID, pinnedAt: 6 }],
    ["a live note drops a text pinnedAt", { ...note, pinnedAt: "6" }, {}],
    ["a live note drops a null trashedAt and a numeric trashId", { ...note, trashedAt: null, trashId: 7 }, {}],
    ["a deleted note drops a numeric trashedAt", { ...note, deleted: true, trashedAt: 5, pinnedAt: 6 }, { deleted: true }],
    ["a notebook carries pinnedAt as an extra field", { ...note, type: "notebook", parentId: null, pinnedAt: "x", trashedAt: 5 }, { type: "notebook", parentId: null, pinnedAt: "x", trashedAt: 5 }],
    ["a tag carries trashedAt as an extra field", { ...note, type: "tag", name: "n", trashedAt: "x" }, { type: "tag", name: "n", trashedAt: "x" }],
  ])("%s", (_, input, expected) => {
    const parsed = parseItem(input) as unknown as Record<string, unknown>;
    for (const key of ["trashedAt", "trashId", "pinnedAt"]) {
      if (!(key in expected)) expect(Object.keys(parsed)).not.toContain(key);
    }
    expect(parsed).toMatchObject(expected);
  });
});
