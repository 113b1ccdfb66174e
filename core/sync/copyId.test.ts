import fc from "fast-check";
import { beforeAll, describe, expect, it } from "vitest";
import { crypto, initCrypto } from "../keys/sodium";
import { type NoteItem, parseItem } from "../store/item";
import { copyId, copyIdText } from "./copyId";

const SEED = 20_240_917;
const LOCAL_ID = "0f8fad5b-d9cb-469f-a165-70867728950e";

beforeAll(() => initCrypto());

const remoteNote = (fields: Partial<NoteItem> & Record<string, unknown> = {}) =>
  parseItem({
    id: LOCAL_ID,
    type: "note",
    createdAt: 1_700_000_000_000,
    updatedAt: 1_700_000_000_500,
    deleted: false,
    notebookId: null,
    title: "Plan",
    body: "a\n\"b\"",
    tagIds: ["t1"],
    ...fields,
  }) as NoteItem;

describe("copyId", () => {
  it("hashes the local id, the remote time and the remote item with its fields in parsed order", () => {
    // Built in a scrambled order on purpose: the text must not follow insertion order.
    const remote = parseItem({ pinnedAt: 7, zeta: { b: 1, a: [true] }, ...remoteNote(), alpha: null, trashId: "x", trashedAt: 5 });
    expect(copyIdText({ ...remote, id: "local-id" }, remote)).toBe(
      "conflict-copy\nlocal-id\n1700000000500\n" +
        `{"id":"${LOCAL_ID}","createdAt":1700000000000,"updatedAt":1700000000500,"deleted":false,"type":"note",` +
        `"notebookId":null,"title":"Plan","body":"a\\n\\"b\\"","tagIds":["t1"],"alpha":null,"zeta":{"a":[true],"b":1},` +
        `"trashedAt":5,"trashId":"x","pinnedAt":7}`,
    );
  });

  it("is the 16-byte BLAKE2b hash of that text with the version 4 and variant bits, as a UUID", () => {
    const remote = remoteNote();
    const hash = crypto().crypto_generichash(16, new TextEncoder().encode(copyIdText(remote, remote)), null);
    hash[6] = (hash[6]! & 0x0f) | 0x40;
    hash[8] = (hash[8]! & 0x3f) | 0x80;
    expect(copyId(remote, remote).replaceAll("-", "")).toBe(Buffer.from(hash).toString("hex"));
  });

  it("gives the same id on any device for the same local id and remote version, and another for another version", () => {
    fc.assert(
      fc.property(fc.string(), fc.string(), fc.nat(), (title, body, dt) => {
        const remote = remoteNote({ title, body, updatedAt: 1_700_000_000_000 + dt });
        // Another device holds the same remote version, its fields set in another order.
        const elsewhere = parseItem(Object.fromEntries(Object.entries(remote).reverse()));
        const local = remoteNote({ title: "local" });
        const id = copyId(local, remote);
        expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
        expect(copyId({ ...local, body: "changed here" }, elsewhere)).toBe(id);
        expect(copyId(local, { ...remote, updatedAt: remote.updatedAt + 1 })).not.toBe(id);
      }),
      { seed: SEED, numRuns: 100 },
    );
  });
});
