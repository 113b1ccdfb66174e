// The two cloud clients against the real sync server, through the real host's
// HTTP proxy: each refusal below is one the server really gives.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { type RunningSyncServer, startSyncServer } from "../../ui/testing/syncServer";
import { type TestDevice, startDevice, testEmail } from "../../ui/testing/syncDevices";
import {
  ApiError,
  AppError,
  DeviceLimitError,
  ProtocolError,
  TrafficHardLimitError,
  TrafficLimitError,
} from "../errors";
import { sameKey } from "../keys/keySet";
import { sealBlob, sealItem } from "../keys/seal";
import { makeNote } from "../store/item";
import { CloudAuthClient, type SignInKeyCache, authRefusal } from "./authClient";
import { CloudSyncTarget } from "./cloudTarget";
import type { HttpFetch } from "./http";
import { classifySyncError } from "./status";
import { totpCode } from "../../ui/testing/totp";

let server: RunningSyncServer;
let a: TestDevice;
let b: TestDevice;

beforeAll(async () => {
  server = await startSyncServer();
  [a, b] = await Promise.all([startDevice(server.url), startDevice(server.url)]);
}, 60_000);

afterAll(async () => {
  await Promise.all([a?.stop(), b?.stop()]);
  await server?.stop();
});

/** The real fetch, with every URL it was given written down. */
function recording(device: TestDevice): { fetch: HttpFetch; urls: string[] } {
  const urls: string[] = [];
  return {
    urls,
    fetch: (url, init) => {
      urls.push(`${init.method} ${url.slice(device.apiUrl.length)}`);
      return device.fetch(url, init);
    },
  };
}

describe("accounts", () => {
  const email = testEmail("acct");
  const password = "correct horse battery";

  it("a sign-up on one device and a sign-in on another open the same keys; the address is trimmed and lower-cased", async () => {
    const up = await a.signUp(email, password);
    expect(up.recoveryKey).toMatch(/^([A-Z2-7]{4}-){12}[A-Z2-7]{4}$/);
    const inB = await b.signIn(`  ${email.toUpperCase()} `, password);
    expect(sameKey(inB.keys.mk, up.keys.mk)).toBe(true);
    expect(inB.deviceId).not.toBe(up.deviceId);
  }, 30_000);

  it("a wrong password is the server's wrong_password refusal", async () => {
    const error = await a.auth.signIn(email, "wrong horse", { name: "x", platform: "desktop" }).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({ status: 401, code: "wrong_password" });
  }, 30_000);

  it("the device limit is a DeviceLimitError listing the devices, and replacing one of them lets the sign-in through", async () => {
    await server.admin("users", "set-limits", email, "--devices", "2");
    try {
      const cache = {};
      const error = await b.auth.signIn(email, password, { name: "third", platform: "desktop" }, { cache }).catch((e: unknown) => e);
      expect(error).toBeInstanceOf(DeviceLimitError);
      const limit = error as DeviceLimitError;
      expect(limit.maxDevices).toBe(2);
      expect(limit.devices.map((d) => (d as { id: string }).id).sort()).toEqual(
        [a.session!.deviceId, b.session!.deviceId].sort(),
      );
      const replaced = await b.auth.signIn(
        email,
        password,
        { name: "third", platform: "desktop" },
        { cache, replaceDeviceId: b.session!.deviceId },
      );
      // The replaced device's session is gone with it.
      const gone = await b.target.pull({ cursor: null, limit: 10 }).catch((e: unknown) => e);
      expect(classifySyncError(gone).phase).toBe("auth");
      await b.auth.withToken(replaced.token).logout();
    } finally {
      await server.admin("users", "set-limits", email, "--devices", "default");
    }
  }, 30_000);

  it("after a device is revoked its sync requests are refused with 401, which stops sync", async () => {
    const other = await b.signIn(email, password);
    const devices = await a.auth.withToken(a.session!.token).listDevices();
    expect(devices.find((d) => d.current)?.id).toBe(a.session!.deviceId);
    await a.auth.withToken(a.session!.token).revokeDevice(other.deviceId);
    const error = await b.target.pull({ cursor: null, limit: 10 }).catch((e: unknown) => e);
    expect(error).toMatchObject({ name: "ApiError", status: 401 });
    expect(classifySyncError(error)).toEqual({ phase: "auth", message: { key: "err.unauthorized" } });
  }, 30_000);

  it("a request without the protocol header is refused, and the clients always send it", async () => {
    const answer = await a.fetch(`${a.apiUrl}/v1/auth/prelogin`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ email }),
    });
    const error = await authRefusal(answer);
    expect(error).toMatchObject({ name: "ApiError", status: 400, code: "unsupported_protocol" });
    await expect(a.auth.prelogin(email)).resolves.toMatchObject({ kdf: { ops: 3 } });
  });

  it("a call that needs a session fails before sending without one", async () => {
    const { fetch, urls } = recording(a);
    const client = new CloudAuthClient({ baseUrl: `${a.apiUrl}//`, fetch });
    await expect(client.listDevices()).rejects.toThrow(new AppError("this call needs a session token"));
    expect(urls).toEqual([]);
  });

  it("a password change and a recovery sign-in re-wrap the same key; the old password stops working", async () => {
    const recoveryEmail = testEmail("recover");
    const up = await a.auth.signUp(recoveryEmail, "first password", { name: "a", platform: "desktop" });
    const bound = a.auth.withToken(up.token);
    const version = await bound.changePassword("first password", "second password");
    expect(version).toBe(up.envelopeVersion + 1);
    await expect(a.auth.signIn(recoveryEmail, "first password", { name: "a", platform: "desktop" })).rejects.toMatchObject({
      code: "wrong_password",
    });
    const recovered = await b.auth.signInWithRecoveryKey(recoveryEmail, up.recoveryKey.toLowerCase(), "third password", {
      name: "b",
      platform: "desktop",
    });
    expect(sameKey(recovered.keys.mk, up.keys.mk)).toBe(true);
    expect(recovered.envelopeVersion).toBe(version + 1);
    const again = await a.auth.signIn(recoveryEmail, "third password", { name: "a", platform: "desktop" });
    expect(sameKey(again.keys.mk, up.keys.mk)).toBe(true);
    await expect(
      b.auth.signInWithRecoveryKey(recoveryEmail, "AAAA-BBBB", "x", { name: "b", platform: "desktop" }),
    ).rejects.toMatchObject({ name: "InvalidRecoveryKeyError" });
  }, 60_000);
});

describe("two-factor codes and history", () => {
  it("a sign-in asks for the code and, retried with it, does not derive the keys again", async () => {
    const email = testEmail("totp");
    const up = await a.auth.signUp(email, "with a code", { name: "a", platform: "desktop" });
    const bound = a.auth.withToken(up.token);
    const { secret } = await bound.totpSetup();
    await bound.totpConfirm(totpCode(secret));
    expect((await bound.getAccount()).totpEnabled).toBe(true);
    const cache: SignInKeyCache = {};
    const device = { name: "b", platform: "desktop" as const };
    await expect(b.auth.signIn(email, "with a code", device, { cache })).rejects.toMatchObject({ code: "totp_required" });
    const derived = cache.entry!.keys;
    // A code used once is refused again, so the next time step's code is used.
    const session = await b.auth.signIn(email, "with a code", device, { cache, totp: totpCode(secret, Date.now() + 30_000) });
    expect(cache.entry!.keys).toBe(derived);
    expect(sameKey(session.keys.mk, up.keys.mk)).toBe(true);
  }, 30_000);

  it("the server's earlier versions of an item open with the account's keys", async () => {
    const email = testEmail("history");
    const up = await a.auth.signUp(email, "history", { name: "a", platform: "desktop" });
    const target = new CloudSyncTarget({ baseUrl: a.apiUrl, fetch: a.fetch, token: up.token });
    const first = makeNote({ title: "first" }, { now: 1 });
    const second = { ...first, title: "second", updatedAt: 2 };
    const id = first.id;
    const one = await target.push({ changes: [{ id, baseRev: 0, changeId: crypto.randomUUID(), blob: sealItem(up.keys, first) }] });
    expect(one.results[0]).toMatchObject({ status: "accepted", rev: 1 });
    await target.push({ changes: [{ id, baseRev: 1, changeId: crypto.randomUUID(), blob: sealItem(up.keys, second) }] });
    const history = await a.auth.withToken(up.token).getHistory(id, up.keys);
    expect(history.map((v) => [v.rev, (v.item as { title: string }).title])).toEqual([[1, "first"]]);
  }, 30_000);
});

describe("sync requests", () => {
  const email = testEmail("traffic");
  let target: CloudSyncTarget;
  let account: CloudAuthClient;
  let urls: string[];

  beforeAll(async () => {
    const session = await a.auth.signUp(email, "traffic password", { name: "a", platform: "desktop" });
    const recorder = recording(a);
    urls = recorder.urls;
    target = new CloudSyncTarget({ baseUrl: `${a.apiUrl}/`, fetch: recorder.fetch, token: session.token });
    account = a.auth.withToken(session.token);
  }, 30_000);

  it("checks blob ids before asking, and sends the whole part of ifSeq", async () => {
    for (const bad of ["A".repeat(64), "a".repeat(63)]) {
      await expect(target.putBlob(bad, new Uint8Array(8))).rejects.toThrow(new ProtocolError("bad blobId"));
      await expect(target.getBlob(bad)).rejects.toThrow(ProtocolError);
    }
    expect(urls).toEqual([]);
    await expect(target.getBlob("0".repeat(64))).resolves.toBeNull();
    await target.deleteBlob("0".repeat(64), { ifSeq: 0.7 }).catch(() => undefined);
    await target.deleteBlob("0".repeat(64), { ifSeq: -3 }).catch(() => undefined);
    expect(urls.slice(1)).toEqual([
      `DELETE /v1/blobs/${"0".repeat(64)}?ifSeq=0`,
      `DELETE /v1/blobs/${"0".repeat(64)}?ifSeq=0`,
    ]);
  });

  it("past the monthly traffic limit blobs pause while items go on; past twice the limit everything stops", async () => {
    const keys = (await a.auth.signIn(email, "traffic password", { name: "a", platform: "desktop" })).keys;
    const { blobId, sealed } = sealBlob(keys, new TextEncoder().encode("attachment"));
    await target.putBlob(blobId, sealed);
    const used = (await account.getAccount()).usage.traffic.used;
    expect(used).toBeGreaterThanOrEqual(sealed.length);
    await server.admin("users", "set-limits", email, "--traffic", String(used));
    try {
      const up = await target.putBlob(blobId, sealed).catch((e: unknown) => e);
      expect(up).toBeInstanceOf(TrafficLimitError);
      expect((up as TrafficLimitError).resetAt).toBeGreaterThan(Date.now());
      const down = await target.getBlob(blobId).catch((e: unknown) => e);
      expect(down).toBeInstanceOf(TrafficLimitError);
      expect(down).toMatchObject({ status: 404, code: "traffic_limit" });
      await expect(target.pull({ cursor: null, limit: 10 })).resolves.toMatchObject({ hasMore: false });

      await server.admin("users", "set-limits", email, "--traffic", "1");
      const hard = await target.pull({ cursor: null, limit: 10 }).catch((e: unknown) => e);
      expect(hard).toBeInstanceOf(TrafficHardLimitError);
      expect((hard as TrafficHardLimitError).retryAfterSec).toBeGreaterThan(0);
      expect(classifySyncError(hard).message.key).toBe("traffic.hardLimit");
    } finally {
      await server.admin("users", "set-limits", email, "--traffic", "default");
    }
  }, 30_000);
});
