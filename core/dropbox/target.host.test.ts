// The Dropbox folder as a sync target, through the real host proxy, against
// the Dropbox stand-in: listings and cursors, the file formats, and writes
// conditional on Dropbox's revisions.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { type FakeDropbox as Fake, FakeDropbox } from "../../ui/testing/fakeDropbox";
import { type DropboxDevice, startDropboxDevice } from "../../ui/testing/dropboxDevices";
import { ApiError, DropboxBusyError, NetworkError, ProtocolError } from "../errors";
import { classifySyncError } from "../sync/status";
import { DropboxApi } from "./api";
import { refreshAccessToken } from "./oauth";
import { DropboxTarget } from "./target";

let fake: Fake;
let device: DropboxDevice;

const ID = (n: number) => `00000000-0000-4000-8000-${String(n).padStart(12, "0")}`;
const BLOB = "a".repeat(64);
const change = (n: number, baseRev: number, changeId: string, blob = `sealed-${n}-${changeId}`) => ({ id: ID(n), baseRev, changeId, blob });

beforeAll(async () => {
  fake = await FakeDropbox.start();
  device = await startDropboxDevice(fake);
}, 30_000);

afterAll(async () => {
  await device?.stop();
  await fake?.stop();
});

beforeEach(() => {
  fake.clearRules();
  fake.clearRequests();
});

/** A second device's view of the same folder, with its own (empty) cache. */
function otherTarget(): DropboxTarget {
  const kv = new Map<string, string>();
  return new DropboxTarget({
    token: (force) => device.tokens.getAccessToken(force),
    kv: { get: async (k) => kv.get(k) ?? null, set: async (k, v) => void (v === null ? kv.delete(k) : kv.set(k, v)) },
    fetch: device.fetch,
    endpoints: fake.endpoints,
  });
}

describe("pulling", () => {
  it("finds nothing in a Dropbox without an items folder, and lists from the start the next time", async () => {
    const first = await device.target.pull({ cursor: null, limit: 200 });
    expect(first).toEqual({ items: [], cursor: "dbx1:", hasMore: false });
    await device.target.pull({ cursor: first.cursor, limit: 200 });
    expect(fake.callsTo("files/list_folder")).toHaveLength(2);
    expect(fake.callsTo("files/list_folder/continue")).toHaveLength(0);
  });

  it("reads item files in pages, skips foreign names and folders, and reports unreadable files as such", async () => {
    const target = otherTarget();
    for (const n of [1, 2, 3]) await target.push({ changes: [change(n, 0, `c-${n}`)] });
    fake.writeFile("/items/notes.txt", "not an item");
    fake.makeFolder(`/items/${ID(9)}`);
    fake.writeFile(`/items/${ID(4)}`, JSON.stringify({ v: 2, rev: 1, changeId: "x", blob: "b" }));

    const first = await device.target.pull({ cursor: null, limit: 3 });
    expect(first.hasMore).toBe(true);
    const second = await device.target.pull({ cursor: first.cursor, limit: 3 });
    const items = [...first.items, ...second.items].sort((a, b) => a.id.localeCompare(b.id));
    expect(items).toEqual([
      { id: ID(1), rev: 1, blob: "sealed-1-c-1" },
      { id: ID(2), rev: 1, blob: "sealed-2-c-2" },
      { id: ID(3), rev: 1, blob: "sealed-3-c-3" },
      { id: ID(4), rev: 0, blob: "" },
    ]);
    expect(second.hasMore).toBe(false);

    // Later changes arrive through the cursor.
    await target.push({ changes: [change(1, 1, "c-1b")] });
    const later = await device.target.pull({ cursor: second.cursor, limit: 3 });
    expect(later.items).toEqual([{ id: ID(1), rev: 2, blob: "sealed-1-c-1b" }]);

    // A cursor Dropbox declares reset is replaced by a fresh listing within the same pull.
    fake.resetCursors();
    const again = await device.target.pull({ cursor: later.cursor, limit: 10 });
    expect(again.items.map((i) => i.id).sort()).toEqual([ID(1), ID(2), ID(3), ID(4)]);
  });

  it("refuses a cursor it did not make", async () => {
    await expect(device.target.pull({ cursor: "17", limit: 10 })).rejects.toThrow(new ProtocolError("bad cursor"));
  });
});

describe("pushing", () => {
  it("writes the item file in its form and answers the next revision", async () => {
    const { results } = await device.target.push({ changes: [change(20, 0, "first")] });
    expect(results).toEqual([{ id: ID(20), status: "accepted", rev: 1 }]);
    expect(fake.readFile(`/items/${ID(20)}`)!.toString()).toBe(`{"v":1,"rev":1,"changeId":"first","blob":"sealed-20-first"}`);
    expect(await device.store.getKv(`dbx:dbx:item:${ID(20)}`)).toBe(`1:${fake.revOf(`/items/${ID(20)}`)}`);
  });

  it("re-reads a file another device rewrote at the same revision and writes over its new Dropbox rev", async () => {
    await device.target.push({ changes: [change(21, 0, "a")] });
    await device.target.push({ changes: [change(21, 1, "b")] });
    await device.target.push({ changes: [change(21, 2, "c")] });
    // Another device wrote revision 3 again since this device cached it.
    fake.writeFile(`/items/${ID(21)}`, JSON.stringify({ v: 1, rev: 3, changeId: "other", blob: "theirs" }));
    fake.clearRequests();
    const { results } = await device.target.push({ changes: [change(21, 3, "d")] });
    expect(results).toEqual([{ id: ID(21), status: "accepted", rev: 4 }]);
    expect(fake.callsTo("files/upload")).toHaveLength(2);
  });

  it("answers a conflict with the file's revision and blob when it moved past the base", async () => {
    await device.target.push({ changes: [change(22, 0, "a")] });
    fake.writeFile(`/items/${ID(22)}`, JSON.stringify({ v: 1, rev: 4, changeId: "other", blob: "theirs" }));
    const { results } = await device.target.push({ changes: [change(22, 3, "mine")] });
    expect(results).toEqual([{ id: ID(22), status: "conflict", current: { id: ID(22), rev: 4, blob: "theirs" } }]);
  });

  it("repeated after a lost answer, finds its own change written and does not write again", async () => {
    fake.loseAnswer("files/upload");
    await expect(device.target.push({ changes: [change(23, 0, "once")] })).rejects.toBeInstanceOf(NetworkError);
    fake.clearRequests();
    const { results } = await device.target.push({ changes: [change(23, 0, "once")] });
    expect(results).toEqual([{ id: ID(23), status: "accepted", rev: 1 }]);
    expect(fake.callsTo("files/upload")).toHaveLength(1); // the add, refused; then read, no write
  });

  it("gives up after five refused writes in a row", async () => {
    await device.target.push({ changes: [change(24, 0, "a")] });
    const refused = { status: 409, body: { error_summary: "path/conflict/file/..", error: {} } };
    fake.inject("files/upload", refused, 5);
    await expect(device.target.push({ changes: [change(24, 1, "b")] })).rejects.toThrow(
      new NetworkError(`dropbox: too much contention on ${ID(24)}`),
    );
  });

  it("refuses an item text above the limit before sending anything", async () => {
    await expect(device.target.push({ changes: [change(25, 0, "x", "b".repeat(2_097_153))] })).rejects.toThrow(new ProtocolError("blob too large"));
    expect(fake.callsTo("files/upload")).toHaveLength(0);
  });
});

describe("the key envelope", () => {
  it("is created once; a second creation answers the record already there", async () => {
    const target = otherTarget();
    expect(await target.getKeyEnvelope()).toBeNull();
    expect(await target.putKeyEnvelope({ envelope: "env-1", expectedVersion: 0 })).toEqual({ stored: true, record: { envelope: "env-1", version: 1 } });
    expect(fake.readFile("/keys.json")!.toString()).toBe(`{"v":1,"envelope":"env-1","version":1}`);
    expect(await device.target.putKeyEnvelope({ envelope: "env-x", expectedVersion: 0 })).toEqual({ stored: false, record: { envelope: "env-1", version: 1 } });
    expect(await device.target.putKeyEnvelope({ envelope: "env-2", expectedVersion: 1 })).toEqual({ stored: true, record: { envelope: "env-2", version: 2 } });
    expect(await device.target.putKeyEnvelope({ envelope: "env-3", expectedVersion: 1 })).toEqual({ stored: false, record: { envelope: "env-2", version: 2 } });
  });

  it("stops at an unreadable keys file", async () => {
    fake.writeFile("/keys.json", "{}");
    await expect(device.target.getKeyEnvelope()).rejects.toThrow(new ProtocolError("dropbox: unreadable keys.json"));
    fake.writeFile("/keys.json", JSON.stringify({ v: 1, envelope: "env-2", version: 2 }));
  });
});

describe("blobs", () => {
  it("are written once under their id, read back, and missing ones are none", async () => {
    const bytes = new Uint8Array([1, 2, 3]);
    await device.target.putBlob(BLOB, bytes);
    await device.target.putBlob(BLOB, bytes); // already there: success
    expect(await device.target.getBlob(BLOB)).toEqual(bytes);
    expect(await device.target.getBlob("b".repeat(64))).toBeNull();
    await expect(device.target.getBlob("../keys.json")).rejects.toThrow(new ProtocolError("bad blobId"));
    await expect(device.target.putBlob(BLOB, new Uint8Array(10_489_898))).rejects.toThrow(new ProtocolError("blob too large"));
  });

  it("download without the result header pins the bytes to the revision asked for", async () => {
    fake.omitResultHeader = true;
    try {
      expect(await device.target.getBlob(BLOB)).toEqual(new Uint8Array([1, 2, 3]));
    } finally {
      fake.omitResultHeader = false;
    }
    expect(fake.requests.map((r) => [r.path, (r.arg as { path: string }).path.replace(/^rev:.*/, "rev:")])).toEqual([
      ["files/download", `/blobs/${BLOB}`],
      ["files/get_metadata", `/blobs/${BLOB}`],
      ["files/download", "rev:"],
    ]);
  });
});

describe("API answers", () => {
  const api = () => new DropboxApi({ token: (force) => device.tokens.getAccessToken(force), fetch: device.fetch, endpoints: fake.endpoints });

  it("carry a path's non-ASCII letters as escapes in the argument header", async () => {
    await api().download("/caf\u00e9");
    expect(fake.requests[0]!.rawArg).toBe('{"path":"/caf\\u00e9"}');
  });

  it.each([
    { status: 429, expected: new DropboxBusyError(429) },
    { status: 503, expected: new DropboxBusyError(503) },
    { status: 500, expected: new NetworkError("dropbox server error 500", { status: 500 }) },
    { status: 408, expected: new NetworkError("dropbox server error 408", { status: 408 }) },
    { status: 400, body: "Error in call to API function", expected: new ApiError(400, "Error in call to API function", "Error in call to API function") },
    { status: 403, body: { error_summary: "no_permission/.." }, expected: new ApiError(403, "no_permission", "no_permission/..") },
    { status: 401, body: { error_summary: "invalid_access_token/.." }, expected: new ApiError(401, "invalid_access_token", "invalid_access_token/..") },
  ])("status $status becomes $expected.name $expected.message", async ({ status, body, expected }) => {
    fake.inject("files/list_folder", { status, body });
    const failure = await api().call("files/list_folder", "rpc", { path: "/items" }).catch((e: unknown) => e);
    expect(failure).toEqual(expected);
    expect((failure as Error).name).toBe(expected.name);
    if (expected instanceof ApiError) expect((failure as ApiError).code).toBe(expected.code);
  });

  it("renew an expired access token once per call, and fail on a second expiry", async () => {
    fake.expireAccessTokens();
    await device.target.pull({ cursor: null, limit: 10 });
    expect(fake.callsTo("oauth2/token")).toHaveLength(1);
    expect(fake.callsTo("files/list_folder")).toHaveLength(2);

    fake.clearRequests();
    const expired = { status: 401, body: { error_summary: "expired_access_token/.." } };
    fake.inject("files/list_folder", expired, 2);
    await expect(device.target.pull({ cursor: null, limit: 10 })).rejects.toMatchObject({ name: "ApiError", status: 401, code: "expired_access_token" });
    expect(fake.callsTo("oauth2/token")).toHaveLength(1);
  });

  it("name the path when the request never got an answer", async () => {
    fake.loseAnswer("files/list_folder");
    await expect(device.target.pull({ cursor: null, limit: 10 })).rejects.toThrow(new NetworkError("network error: dropbox files/list_folder"));
  });
});

describe("the token endpoint", () => {
  const refresh = (refreshToken = fake.grantRefreshToken()) =>
    refreshAccessToken({ fetch: device.fetch, endpoints: fake.endpoints }, { appKey: fake.appKey, refreshToken });

  it.each([
    { status: 429, expected: new DropboxBusyError(429) },
    { status: 503, expected: new DropboxBusyError(503) },
    { status: 408, expected: new DropboxBusyError(408) },
    { status: 502, expected: new NetworkError("dropbox server error 502", { status: 502 }) },
    { status: 200, body: { token_type: "bearer" }, expected: new NetworkError("bad oauth2/token response") },
    { status: 400, body: "<html>", expected: new ApiError(400, "error") },
  ])("status $status becomes $expected.name $expected.message", async ({ status, body, expected }) => {
    fake.inject("oauth2/token", { status, body });
    const failure = await refresh().catch((e: unknown) => e);
    expect(failure).toEqual(expected);
    expect((failure as Error).name).toBe(expected.name);
  });

  it("answers a revoked refresh token with invalid_grant, which stops sync as lost authorisation", async () => {
    const failure = await refresh("revoked-long-ago").catch((e: unknown) => e);
    expect(failure).toMatchObject({ name: "ApiError", status: 400, code: "invalid_grant", message: "refresh token is invalid or revoked" });
    expect(classifySyncError(failure).phase).toBe("auth");
  });

  it.each([
    { expires_in: 600, lifetime: 600_000 },
    { expires_in: 0, lifetime: 14_400_000 },
    { expires_in: "soon", lifetime: 14_400_000 },
  ])("gives a token answered with expires_in $expires_in an expiry $lifetime ms ahead", async ({ expires_in, lifetime }) => {
    fake.inject("oauth2/token", { status: 200, body: { access_token: "t", expires_in } });
    const before = Date.now();
    const { expiresAt } = await refresh();
    expect(expiresAt).toBeGreaterThanOrEqual(before + lifetime);
    expect(expiresAt).toBeLessThanOrEqual(Date.now() + lifetime);
  });
});
