// The account lifecycle against the real host commands and a real sync
// server on loopback: each device is a test host of its own, each page start
// the application's own start-up over it.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { createPlatform } from "../../ui/platform/platform";
import { createTestHostTransport } from "../../ui/platform/testHostTransport";
import type { Platform } from "../../ui/platform/types";
import { type Services, startUp } from "../../ui/startup/startup";
import { type RunningSyncServer, startSyncServer } from "../../ui/testing/syncServer";
import { type RunningTestHost, startTestHost } from "../../ui/testing/testHost";
import { testEmail } from "../../ui/testing/syncDevices";
import { ApiError, AppError, DeviceLimitError, NetworkError, RekeyFailedError, UnsyncedChangesError } from "../errors";
import { sameKey, toBase64 } from "../keys/keySet";
import { ALL_SECRET_NAMES, SECRET_NAMES } from "../keys/secretNames";
import { CloudAuthClient } from "../sync/authClient";
import { totpCode } from "../../ui/testing/totp";

let server: RunningSyncServer;
const hosts: RunningTestHost[] = [];

// The server limits sign-ups and sign-ins per address: each group of tests
// gets a server of its own.
function useServer(): void {
  beforeAll(async () => {
    server = await startSyncServer();
  }, 30_000);
  afterAll(async () => {
    await Promise.all(hosts.splice(0).map((h) => h.stop()));
    await server?.stop();
  });
}

interface Device {
  platform: Platform;
  /** Starts the page over the device's host, as a reload or a new launch would. */
  start(platform?: Platform): Promise<Services>;
}

async function device(apiUrl = server.url): Promise<Device> {
  const host = await startTestHost({ INKWARDEN_API_URL: apiUrl });
  hosts.push(host);
  const platform = createPlatform(createTestHostTransport(host.base, host.token));
  return { platform, start: (given = platform) => startUp({ platform: given }) };
}

async function signedUp(dev: Device, email: string, password = "correct horse battery") {
  const page = await dev.start();
  await page.account.signUp(email, password);
  await page.scheduler.syncNow();
  return page;
}

/** Waits until the scheduler has no run under way nor one more to follow. */
async function settle(page: Services): Promise<void> {
  const { scheduler } = page;
  await scheduler.syncNow();
  // A run asked for during another follows it at once; asking again here would chain them for ever.
  while (scheduler.status.phase === "syncing") {
    await new Promise<void>((done) => {
      const stop = scheduler.subscribe((status) => {
        if (status.phase === "syncing") return;
        stop();
        done();
      });
    });
  }
}

async function secretsOf(platform: Platform): Promise<Record<string, string>> {
  const found: Record<string, string> = {};
  for (const name of ALL_SECRET_NAMES) {
    const value = await platform.secrets.get(name).catch(() => null);
    if (value !== null) found[name] = value;
  }
  return found;
}

class Crash extends Error {}

/**
 * The platform of a page that dies at its `at`-th call to the secret store,
 * the database or the blob folder once armed: nothing of the operation runs
 * after that call.
 */
function dying(
  platform: Platform,
  counted: (part: "secrets" | "driver" | "blobs", method: string) => boolean = () => true,
): { platform: Platform; arm(at: number): void; get died(): boolean } {
  let armed = false;
  let count = 0;
  let target = 0;
  let died = false;
  const pass = <T>(counts: boolean, call: () => Promise<T>): Promise<T> => {
    if (died) return Promise.reject(new Crash("the page is gone"));
    if (!armed || !counts) return call();
    count += 1;
    if (count === target) {
      died = true;
      return Promise.reject(new Crash(`died at call ${count}`));
    }
    return call();
  };
  const wrap = <T extends object>(part: "secrets" | "driver" | "blobs", inner: T): T =>
    new Proxy(inner, {
      get(object, name) {
        const value = Reflect.get(object, name) as unknown;
        if (typeof value !== "function") return value;
        return (...args: unknown[]) =>
          pass(counted(part, String(name)), () => (value as (...a: unknown[]) => Promise<unknown>).apply(object, args));
      },
    });
  return {
    platform: {
      ...platform,
      secrets: wrap("secrets", platform.secrets),
      driver: wrap("driver", platform.driver),
      blobs: wrap("blobs", platform.blobs),
    },
    arm(at) {
      armed = true;
      target = at;
      count = 0;
    },
    get died() {
      return died;
    },
  };
}

describe("sign-up and sign-in", () => {
  useServer();

  it("a sign-up keeps the device's key and notes; a sign-in on a second device brings them over, attachment included", async () => {
    const email = testEmail("life");
    const a = await device();
    const pageA = await a.start();
    const before = toBase64(pageA.repo.keys.mk);
    const note = await pageA.repo.createNote({ title: "Kept", body: "written before the account" });
    const file = await pageA.repo.addAttachment(new TextEncoder().encode("attached bytes"), "text/plain", "a.txt");

    const recoveryKey = await pageA.account.signUp(email, "correct horse battery");
    expect(recoveryKey).toMatch(/^([A-Z2-7]{4}-){12}[A-Z2-7]{4}$/);
    expect(toBase64(pageA.repo.keys.mk)).toBe(before);
    expect(pageA.account.state).toMatchObject({ kind: "cloud", email, recoveryConfirmed: false });
    expect(await pageA.account.getPendingRecoveryKey()).toBe(recoveryKey);
    await settle(pageA);
    expect(pageA.scheduler.status).toMatchObject({ phase: "idle", pending: 0, error: null });

    const b = await device();
    const pageB = await b.start();
    await pageB.account.signIn({ email: ` ${email.toUpperCase()}`, password: "correct horse battery" });
    await settle(pageB);
    expect(pageB.account.state).toMatchObject({ kind: "cloud", email, recoveryConfirmed: true });
    expect(sameKey(pageB.repo.keys.mk, pageA.repo.keys.mk)).toBe(true);
    expect(await b.platform.secrets.get(SECRET_NAMES.pendingRecovery)).toBeNull();
    expect(await pageB.repo.get(note.id)).toMatchObject({ title: "Kept" });
    await pageB.scheduler.ensureBlob(file.blobId);
    expect(new TextDecoder().decode((await pageB.repo.getAttachmentData(file.id))?.data ?? undefined)).toBe("attached bytes");

    // And back: an edit on the second device reaches the first.
    await pageB.repo.updateNote(note.id, { body: "edited on b" });
    await settle(pageB);
    await settle(pageA);
    expect((await pageA.repo.get(note.id)) as { body: string }).toMatchObject({ body: "edited on b" });

    // A new start of the first device finds its account and syncs again.
    const again = await a.start();
    expect(again.account.state).toMatchObject({ kind: "cloud", email });
    await settle(again);
    expect(again.scheduler.status.phase).toBe("idle");

    await pageA.account.confirmRecoveryKey();
    expect(await pageA.account.getPendingRecoveryKey()).toBeNull();
    expect(JSON.parse((await a.platform.secrets.get(SECRET_NAMES.account))!)).toMatchObject({ recoveryConfirmed: true });
  }, 90_000);

  it("refusals leave the device as it was: wrong password, taken address, two-factor code asked for and wrong", async () => {
    const email = testEmail("refuse");
    const a = await device();
    const pageA = await signedUp(a, email);
    const { secret } = await pageA.account.client().totpSetup();
    await pageA.account.client().totpConfirm(totpCode(secret));

    const b = await device();
    const pageB = await b.start();
    const stored = await secretsOf(b.platform);
    const cache = {};
    const cases: [() => Promise<unknown>, object][] = [
      [() => pageB.account.signIn({ email, password: "wrong horse battery" }), { code: "wrong_password" }],
      [() => pageB.account.signUp(email, "another long password"), { code: "email_taken" }],
      [() => pageB.account.signIn({ email, password: "correct horse battery", cache }), { code: "totp_required" }],
      [() => pageB.account.signIn({ email, password: "correct horse battery", cache, totp: "000000" }), { code: "totp_invalid" }],
    ];
    for (const [attempt, refusal] of cases) {
      await expect(attempt()).rejects.toMatchObject({ name: "ApiError", ...refusal });
      expect(pageB.account.state).toEqual({ kind: "none" });
      expect(await secretsOf(b.platform)).toEqual(stored);
      expect(pageB.scheduler.active).toBe(false);
    }
    await pageB.account.signIn({ email, password: "correct horse battery", cache, totp: totpCode(secret, Date.now() + 30_000) });
    expect(pageB.account.state.kind).toBe("cloud");
  }, 90_000);

  it("repeated wrong passwords are rate limited with the time to wait", async () => {
    const email = testEmail("rate");
    await signedUp(await device(), email);
    const page = await (await device()).start();
    let refusal: unknown;
    for (let attempt = 0; attempt < 8; attempt += 1) {
      refusal = await page.account.signIn({ email, password: `wrong password ${attempt}` }).catch((e: unknown) => e);
      if (refusal instanceof ApiError && refusal.code === "too_many_attempts") break;
    }
    expect(refusal).toMatchObject({ status: 429, code: "too_many_attempts" });
    expect((refusal as ApiError).details.retryAfterSec).toBeGreaterThan(0);
  }, 90_000);

  it("the device limit lists the devices, and replacing one signs this device in in its place", async () => {
    const email = testEmail("limit");
    const a = await device();
    const pageA = await signedUp(a, email);
    await server.admin("users", "set-limits", email, "--devices", "1");
    try {
      const page = await (await device()).start();
      const cache = {};
      const limit = await page.account.signIn({ email, password: "correct horse battery", cache }).catch((e: unknown) => e);
      expect(limit).toBeInstanceOf(DeviceLimitError);
      const listed = (limit as DeviceLimitError).devices as { id: string }[];
      expect(listed.map((d) => d.id)).toEqual([(pageA.account.state as { deviceId: string }).deviceId]);
      await page.account.signIn({ email, password: "correct horse battery", cache, replaceDeviceId: listed[0]!.id });
      await settle(page);
      expect(page.scheduler.status.phase).toBe("idle");
      // The replaced device is signed out: its next sync stops for a new sign-in.
      await pageA.scheduler.syncNow();
      expect(pageA.scheduler.status).toMatchObject({ phase: "auth", error: { key: "err.unauthorized" } });
    } finally {
      await server.admin("users", "set-limits", email, "--devices", "default");
    }
  }, 90_000);

  it("recovery with the key opens the account's key and sets a new password; a wrong key is refused", async () => {
    const email = testEmail("recover");
    const owner = await (await device()).start();
    const recoveryKey = await owner.account.signUp(email, "correct horse battery");
    const page = await (await device()).start();
    await expect(
      page.account.recover({ email, recoveryKey: recoveryKey.replace(/^..../, "AAAA"), newPassword: "a new long passphrase" }),
    ).rejects.toMatchObject({ code: "wrong_password" });
    expect(page.account.state.kind).toBe("none");

    await page.account.recover({ email, recoveryKey: ` ${recoveryKey.toLowerCase()} `, newPassword: "a new long passphrase" });
    expect(page.account.state).toMatchObject({ kind: "cloud", email, recoveryConfirmed: true });
    expect(sameKey(page.repo.keys.mk, owner.repo.keys.mk)).toBe(true);
    const later = await (await device()).start();
    await expect(later.account.signIn({ email, password: "correct horse battery" })).rejects.toMatchObject({ code: "wrong_password" });
    await later.account.signIn({ email, password: "a new long passphrase" });
    expect(later.account.state.kind).toBe("cloud");
  }, 90_000);

  it("an unreachable server fails the sign-in with a network error and stores nothing", async () => {
    const dead = await startSyncServer();
    const url = dead.url;
    await dead.stop();
    const dev = await device(url);
    const page = await dev.start();
    const stored = await secretsOf(dev.platform);
    await expect(page.account.signIn({ email: "ann@example.org", password: "correct horse battery" })).rejects.toBeInstanceOf(
      NetworkError,
    );
    await expect(page.account.signUp("ann@example.org", "correct horse battery")).rejects.toBeInstanceOf(NetworkError);
    expect(await secretsOf(dev.platform)).toEqual(stored);
    expect(page.account.state.kind).toBe("none");
  }, 60_000);
});

describe("sign-out", () => {
  useServer();

  it("leaves nothing of the account behind: secrets, notes, attachments, sync state, key and server session", async () => {
    const email = testEmail("out");
    const dev = await device();
    const page = await signedUp(dev, email);
    await page.repo.createNote({ title: "Synced" });
    await page.repo.addAttachment(new Uint8Array([1, 2, 3]), "application/octet-stream", "x.bin");
    await settle(page);
    const oldKey = toBase64(page.repo.keys.mk);
    const token = (await dev.platform.secrets.get(SECRET_NAMES.session))!;

    await page.account.logout();

    expect(page.account.state).toEqual({ kind: "none" });
    expect(page.scheduler.status.phase).toBe("off");
    expect(page.scheduler.active).toBe(false);
    const left = await secretsOf(dev.platform);
    expect(Object.keys(left).sort()).toEqual([SECRET_NAMES.masterKey]);
    expect(left[SECRET_NAMES.masterKey]).not.toBe(oldKey);
    expect(left[SECRET_NAMES.masterKey]).toBe(toBase64(page.repo.keys.mk));
    expect(await page.store.list()).toEqual([]);
    expect(await page.store.getCursor()).toBeNull();
    expect(await dev.platform.driver.execute("SELECT count(*) AS n FROM kv")).toEqual([{ n: 0 }]);
    expect(await dev.platform.driver.execute("SELECT count(*) AS n FROM revisions")).toEqual([{ n: 0 }]);
    expect(await dev.platform.blobs.list()).toEqual([]);
    const client = new CloudAuthClient({ baseUrl: server.url, fetch: (url, init) => dev.platform.fetch(url, init) });
    await expect(client.withToken(token).listDevices()).rejects.toMatchObject({ status: 401 });
    await expect(page.account.client().listDevices()).rejects.toThrow(new AppError("not signed in"));
  }, 60_000);

  it("refuses while changes are unsent and the server is out of reach; discarding them signs out", async () => {
    const email = testEmail("unsent");
    const dev = await device();
    const page = await signedUp(dev, email);
    // The window is started again without a network; the first one is gone.
    await page.scheduler.detach();
    const offline: Platform = { ...dev.platform, fetch: () => Promise.reject(new NetworkError("network: connection refused")) };
    const cut = await dev.start(offline);
    await cut.repo.createNote({ title: "one" });
    await cut.repo.createNote({ title: "two" });
    const refusal = await cut.account.logout().catch((e: unknown) => e);
    expect(refusal).toBeInstanceOf(UnsyncedChangesError);
    expect(refusal).toMatchObject({ count: 2, message: "2 unsynced changes" });
    expect(cut.account.state.kind).toBe("cloud");
    expect((await cut.store.listPendingIds()).length).toBe(2);

    await cut.account.logout({ discardUnsynced: true });
    expect(await cut.store.list()).toEqual([]);
    expect(Object.keys(await secretsOf(dev.platform))).toEqual([SECRET_NAMES.masterKey]);
  }, 60_000);

  it("a sign-out cut short at any step is finished by the next start", async () => {
    const email = testEmail("cut");
    const dev = await device();
    await signedUp(dev, email);
    const cache = {};
    for (let at = 1; ; at += 1) {
      const page = await dev.start();
      if (page.account.state.kind === "none") await page.account.signIn({ email, password: "correct horse battery", cache });
      await page.scheduler.detach();
      await page.repo.addAttachment(new Uint8Array([at]), "application/octet-stream", `${at}.bin`);
      // The store's part is one transaction; the points between it and the
      // secret and blob steps are the ones a crash can fall on.
      const dyingPage = dying(dev.platform, (part) => part !== "driver");
      const doomed = await dev.start(dyingPage.platform);
      await doomed.scheduler.detach();
      const oldKey = toBase64(doomed.repo.keys.mk);
      dyingPage.arm(at);
      await doomed.account.logout({ discardUnsynced: true }).catch((e: unknown) => {
        if (!(e instanceof Crash)) throw e;
      });
      if (!dyingPage.died) break;

      const next = await dev.start();
      await next.scheduler.detach();
      expect(await dev.platform.secrets.get(SECRET_NAMES.wipePending)).toBeNull();
      if (next.account.state.kind === "none") {
        expect(await next.store.list()).toEqual([]);
        expect(await dev.platform.blobs.list()).toEqual([]);
        expect(toBase64(next.repo.keys.mk)).not.toBe(oldKey);
        expect(Object.keys(await secretsOf(dev.platform))).toEqual([SECRET_NAMES.masterKey]);
      } else {
        // Died before the marker was written: nothing was touched.
        expect(toBase64(next.repo.keys.mk)).toBe(oldKey);
        expect((await next.store.list()).length).toBeGreaterThan(0);
      }
    }
  }, 240_000);
});

describe("master key switch", () => {
  useServer();

  it("a sign-in whose key switch is cut short at any step is finished by the next start, every attachment readable", async () => {
    const email = testEmail("switch");
    const owner = await signedUp(await device(), email);
    const accountKey = toBase64(owner.repo.keys.mk);
    // Every try signs a new device in before the switch dies.
    await server.admin("users", "set-limits", email, "--devices", "100");
    const cache = {};
    for (let at = 1; ; at += 1) {
      const dev = await device();
      const page = await dev.start();
      const files = [];
      for (const n of [1, 2]) files.push(await page.repo.addAttachment(new Uint8Array([n, at]), "application/octet-stream", `${n}.bin`));
      const localKey = toBase64(page.repo.keys.mk);
      // Each try costs the server a sign-in, which it limits per minute: the
      // points tried are the secret steps and each re-sealed blob's write, so
      // one try stops with one attachment moved and the other not.
      const dyingPage = dying(dev.platform, (part, method) => part === "secrets" || (part === "blobs" && method === "put"));
      const doomed = await dev.start(dyingPage.platform);
      dyingPage.arm(at);
      await doomed.account.signIn({ email, password: "correct horse battery", cache }).catch((e: unknown) => {
        if (!(e instanceof Crash)) throw e;
      });
      await doomed.scheduler.detach();
      const finished = !dyingPage.died;

      const next = await dev.start();
      await next.scheduler.detach();
      expect(await dev.platform.secrets.get(SECRET_NAMES.masterKeyNext)).toBeNull();
      const key = toBase64(next.repo.keys.mk);
      expect([localKey, accountKey]).toContain(key);
      if (next.account.state.kind === "cloud") expect(key).toBe(accountKey);
      for (const [n, file] of files.entries()) {
        const data = await next.repo.getAttachmentData(file.id);
        expect([...(data?.data ?? [])]).toEqual([n + 1, at]);
      }
      if (finished) {
        expect(next.account.state.kind).toBe("cloud");
        break;
      }
    }
  }, 240_000);
  it("a sign-in whose attachments cannot be re-sealed fails with the count and leaves the device as it was, the new session ended", async () => {
    const email = testEmail("rekey-fail");
    const owner = await signedUp(await device(), email);
    const dev = await device();
    const page = await dev.start();
    const localKey = toBase64(page.repo.keys.mk);
    const good = await page.repo.addAttachment(new Uint8Array([1, 2, 3]), "application/octet-stream", "good.bin");
    const broken = await page.repo.addAttachment(new Uint8Array([9, 9, 9]), "application/octet-stream", "broken.bin");
    await dev.platform.blobs.delete(broken.blobId);
    await dev.platform.blobs.put(broken.blobId, new Uint8Array(64).fill(7));

    const failure = await page.account.signIn({ email, password: "correct horse battery" }).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(RekeyFailedError);
    expect((failure as RekeyFailedError).count).toBe(1);
    expect(page.account.state.kind).toBe("none");
    expect(page.scheduler.active).toBe(false);
    expect(await dev.platform.secrets.get(SECRET_NAMES.masterKey)).toBe(localKey);
    expect(await dev.platform.secrets.get(SECRET_NAMES.session)).toBeNull();
    expect(await dev.platform.secrets.get(SECRET_NAMES.account)).toBeNull();
    // Only the owner's session is left on the server.
    const devices = await owner.account.client().listDevices();
    expect(devices.map((d) => d.current)).toEqual([true]);

    // Nothing of the attempt is left to finish: the next start goes through
    // with the local key, and the readable attachment still opens.
    expect(await dev.platform.secrets.get(SECRET_NAMES.masterKeyNext)).toBeNull();
    const next = await dev.start();
    expect(toBase64(next.repo.keys.mk)).toBe(localKey);
    expect([...((await next.repo.getAttachmentData(good.id))?.data ?? [])]).toEqual([1, 2, 3]);
    expect(await dev.platform.blobs.list()).toHaveLength(2);
  }, 60_000);
});

describe("account deletion", () => {
  useServer();

  it("its local part cut short at any step is finished by the next start, the notes kept for a new account", async () => {
    const email = testEmail("gone-cut");
    const dev = await device();
    const cache = {};
    const first = await signedUp(dev, email);
    const note = await first.repo.createNote({ title: "Stays" });
    await settle(first);
    const key = toBase64(first.repo.keys.mk);
    for (let at = 1; ; at += 1) {
      const page = await dev.start();
      if (page.account.state.kind === "none") await page.account.signIn({ email, password: "correct horse battery", cache });
      await settle(page);
      await page.scheduler.detach();
      const dyingPage = dying(dev.platform);
      const doomed = await dev.start(dyingPage.platform);
      await doomed.scheduler.detach();
      dyingPage.arm(at);
      await doomed.account.afterSignedOut("deleted").catch((e: unknown) => {
        if (!(e instanceof Crash)) throw e;
      });
      const finished = !dyingPage.died;

      const next = await dev.start();
      await next.scheduler.detach();
      expect(await dev.platform.secrets.get(SECRET_NAMES.accountDeleted)).toBeNull();
      expect(toBase64(next.repo.keys.mk)).toBe(key);
      expect(await next.repo.get(note.id)).toMatchObject({ title: "Stays" });
      if (next.account.state.kind === "none") {
        expect(Object.keys(await secretsOf(dev.platform))).toEqual([SECRET_NAMES.masterKey]);
        expect(await next.store.listPendingIds()).toContain(note.id);
        expect(await next.store.getCursor()).toBeNull();
      }
      if (finished) break;
    }
  }, 240_000);

  it("deleting here keeps the notes for a new account; the other device learns of it when it signs out, and keeps its notes too", async () => {
    const email = testEmail("gone");
    const a = await device();
    const pageA = await signedUp(a, email);
    const note = await pageA.repo.createNote({ title: "Stays" });
    await settle(pageA);
    const b = await device();
    const pageB = await b.start();
    await pageB.account.signIn({ email, password: "correct horse battery" });
    await settle(pageB);
    const pageC = await (await device()).start();
    await pageC.account.signIn({ email, password: "correct horse battery" });
    await pageC.scheduler.detach();
    const keyA = toBase64(pageA.repo.keys.mk);

    await expect(pageA.account.deleteAccount({ password: "wrong horse battery" })).rejects.toMatchObject({ code: "wrong_password" });
    expect(pageA.account.state.kind).toBe("cloud");
    await pageA.account.deleteAccount({ password: "correct horse battery" });
    expect(pageA.account.state).toEqual({ kind: "none" });
    expect(pageA.account.accountDeletedRemotely).toBe(false);
    expect(pageA.scheduler.active).toBe(false);
    expect(toBase64(pageA.repo.keys.mk)).toBe(keyA);
    expect(await pageA.repo.get(note.id)).toMatchObject({ title: "Stays" });
    expect(await pageA.store.listPendingIds()).toContain(note.id);
    expect(Object.keys(await secretsOf(a.platform))).toEqual([SECRET_NAMES.masterKey]);

    // Signing out there runs one more sync first, which learns of the deletion: nothing is wiped.
    await pageB.account.logout();
    expect(pageB.account.state).toEqual({ kind: "none" });
    expect(pageB.account.accountDeletedRemotely).toBe(true);
    expect(toBase64(pageB.repo.keys.mk)).toBe(keyA);
    expect(await pageB.repo.get(note.id)).toMatchObject({ title: "Stays" });
    expect(await b.platform.secrets.get(SECRET_NAMES.session)).toBeNull();
    await expect(pageA.account.deleteAccount({ password: "x" })).rejects.toThrow(new AppError("no Cloud account"));

    // Deleting again from a third device, whose server answers that the account is gone, is no error.
    await pageC.account.deleteAccount({ password: "correct horse battery" });
    expect(pageC.account.state).toEqual({ kind: "none" });
    expect(pageC.account.accountDeletedRemotely).toBe(true);
  }, 90_000);
});
