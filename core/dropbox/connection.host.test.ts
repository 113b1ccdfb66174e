// Connecting, reconnecting and disconnecting Dropbox on real devices (test
// hosts with their own database, blobs and secrets), with the browser played
// by the test and the Dropbox stand-in behind the host's proxy.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { FakeDropbox, visitAsBrowser } from "../../ui/testing/fakeDropbox";
import { type DropboxDevice, startDropboxDevice } from "../../ui/testing/dropboxDevices";
import { DropboxCancelledError, UnsyncedChangesError, WrongCredentialsError } from "../errors";
import { deriveKeySet } from "../keys/keySet";
import { SECRET_NAMES } from "../keys/secretNames";
import { SecretStore } from "../keys/secrets";
import { NotesRepo } from "../store/notesRepo";
import { SyncController, controllerForRepo } from "../sync/controller";
import { SyncEngine } from "../sync/engine";
import { DropboxAuthorizer } from "./authorizer";
import { DropboxConnection, DropboxOtherAccountError } from "./connection";

const PASSWORD = "correct horse battery staple";
let fake: FakeDropbox;

interface Side {
  device: DropboxDevice;
  repo: NotesRepo;
  secrets: SecretStore;
  scheduler: SyncController;
  connection: DropboxConnection;
  /** What the browser does when the page opens it; by default, allow access. */
  browser: (url: string) => Promise<void>;
}

const sides: Side[] = [];

async function side(appKey = fake.appKey, existing?: DropboxDevice): Promise<Side> {
  const device = existing ?? (await startDropboxDevice(fake));
  const secrets = new SecretStore(device.platform.secrets);
  const repo = new NotesRepo(device.store, device.platform.blobs, deriveKeySet((await secrets.getMasterKey()).key));
  const scheduler = controllerForRepo(repo, { onApplied: () => undefined }, { debounceMs: 60_000, intervalMs: 600_000 });
  const made: Side = {
    device,
    repo,
    secrets,
    scheduler,
    browser: async (url) => void (await visitAsBrowser(url, fake.certificate.ca)),
    connection: null as unknown as DropboxConnection,
  };
  const bridge = {
    oauth: device.platform.oauth,
    fetch: device.fetch,
    openExternal: async (url: string) => void setTimeout(() => void made.browser(url), 0),
  };
  made.connection = new DropboxConnection({
    appKey,
    authorizer: new DropboxAuthorizer(bridge, appKey, { endpoints: fake.endpoints }),
    fetch: device.fetch,
    endpoints: fake.endpoints,
    secrets,
    store: device.store,
    repo,
    blobs: device.platform.blobs,
    scheduler,
    makeEngine: (target, keys) => new SyncEngine({ store: device.store, target, keys, blobs: device.platform.blobs, conflictSuffix: " (conflict)" }),
  });
  sides.push(made);
  return made;
}

/** Attaching starts a run of its own; a sync asked for meanwhile follows it. */
async function settled(scheduler: SyncController): Promise<void> {
  await scheduler.syncNow();
  for (let i = 0; i < 200 && scheduler.status.phase === "syncing"; i += 1) await new Promise((r) => setTimeout(r, 25));
}

async function record(s: Side): Promise<unknown> {
  const text = await s.secrets.get(SECRET_NAMES.account);
  return text === null ? null : JSON.parse(text);
}

beforeAll(async () => {
  fake = await FakeDropbox.start();
}, 30_000);

afterAll(async () => {
  for (const s of sides) await s.scheduler.detach();
  await Promise.all([...new Set(sides.map((s) => s.device))].map((d) => d.stop()));
  await fake?.stop();
});

describe("connecting two devices to one Dropbox", () => {
  let a: Side;
  let b: Side;
  let photo: { id: string; blobId: string };

  it("the first creates the key envelope, gets a recovery key and syncs its notes", async () => {
    a = await side();
    const note = await a.repo.createNote({ title: "Garden plan", body: "tulips by the fence" });
    photo = await a.repo.addAttachment(new TextEncoder().encode("a photo of the fence"), "image/jpeg", "fence.jpg");
    expect(await a.connection.startDropbox()).toBe("create");
    const { recoveryKey } = await a.connection.finishDropbox(PASSWORD);
    expect(recoveryKey).toMatch(/^[A-Z0-9]{4}(-[A-Z0-9]{4}){12}$/);
    expect(await record(a)).toEqual({ kind: "dropbox", recoveryConfirmed: false, accountId: fake.accountId });
    expect(await a.secrets.get(SECRET_NAMES.pendingRecovery)).toBe(recoveryKey);
    expect(await a.secrets.get(SECRET_NAMES.dropboxRefresh)).toEqual(expect.any(String));
    expect(a.scheduler.active).toBe(true);
    await a.scheduler.syncNow();
    expect(fake.paths()).toContain(`/items/${note.id}`);
    expect(fake.paths()).toContain(`/blobs/${photo.blobId}`);
    // The local master key went into the envelope: nothing was re-encrypted.
    expect(a.repo.keys.mk).toEqual((await a.secrets.getMasterKey()).key);

    await a.connection.confirmRecoveryKey();
    expect(await a.secrets.get(SECRET_NAMES.pendingRecovery)).toBeNull();
    expect(await record(a)).toMatchObject({ recoveryConfirmed: true });
  });

  it("the second opens the envelope with the password (a wrong one is refused) and receives the notes", async () => {
    b = await side();
    expect(await b.connection.startDropbox()).toBe("open");
    await expect(b.connection.finishDropbox("wrong password entirely")).rejects.toBeInstanceOf(WrongCredentialsError);
    expect(await b.connection.finishDropbox(PASSWORD)).toEqual({ recoveryKey: null });
    expect(b.repo.keys.mk).toEqual(a.repo.keys.mk);
    expect(await record(b)).toEqual({ kind: "dropbox", recoveryConfirmed: true, accountId: fake.accountId });
    await b.scheduler.syncNow();
    const notes = await b.repo.listNotes();
    expect(notes.map((n) => n.title)).toEqual(["Garden plan"]);
    const attachment = await b.repo.getAttachmentData(photo.id);
    expect(new TextDecoder().decode(attachment!.data!)).toBe("a photo of the fence");
  });

  it("a restart reattaches the stored connection, but not in a build without an app key", async () => {
    const again = await side(fake.appKey, b.device);
    expect(await again.connection.start()).toMatchObject({ kind: "dropbox" });
    expect(again.scheduler.active).toBe(true);
    await again.scheduler.detach();
    const keyless = await side("", b.device);
    expect(await keyless.connection.start()).toMatchObject({ kind: "dropbox" });
    expect(keyless.scheduler.active).toBe(false);
  });

  it("reconnecting to another Dropbox account is refused and keeps the stored tokens", async () => {
    const refresh = await b.secrets.get(SECRET_NAMES.dropboxRefresh);
    fake.accountId = "dbid:someone-else";
    try {
      await expect(b.connection.startDropbox()).rejects.toBeInstanceOf(DropboxOtherAccountError);
    } finally {
      fake.accountId = "dbid:AAH4f99T0taONIb-OurWxbNQ6ywGRopQngc";
    }
    expect(await b.secrets.get(SECRET_NAMES.dropboxRefresh)).toBe(refresh);
  });

  it("reconnecting after lost authorisation keeps the sync state when the key is the same", async () => {
    fake.revokeRefreshTokens();
    await b.repo.createNote({ title: "Written while cut off" });
    await b.scheduler.syncNow();
    expect(b.scheduler.status.phase).toBe("auth");
    expect(await b.connection.startDropbox()).toBe("open");
    await b.connection.finishDropbox(PASSWORD);
    expect(await b.device.store.getKv("dbx:resetPending")).toBeNull();
    await settled(b.scheduler);
    expect(b.scheduler.status.phase).toBe("idle");
    expect(await b.device.store.listPendingIds()).toEqual([]);
  });

  it("reconnecting to a folder emptied meanwhile makes a new envelope and sends every note again", async () => {
    fake.clearFiles();
    const notes = await a.repo.listNotes();
    expect(await a.connection.startDropbox()).toBe("create");
    const { recoveryKey } = await a.connection.finishDropbox(PASSWORD);
    expect(recoveryKey).not.toBeNull();
    expect(await a.device.store.getKv("dbx:resetPending")).toBeNull();
    await settled(a.scheduler);
    for (const note of notes) expect(fake.paths()).toContain(`/items/${note.id}`);
    expect(fake.paths()).toContain("/keys.json");
  });

  it("disconnecting refuses while changes are unsent, and with them discarded removes the local data", async () => {
    await b.repo.createNote({ title: "Never sent" });
    fake.inject("files/upload", { status: 503 }, 50);
    try {
      const failure = await b.connection.disconnect({ discardUnsynced: false }).catch((e: unknown) => e);
      expect(failure).toBeInstanceOf(UnsyncedChangesError);
      expect((failure as UnsyncedChangesError).count).toBe(1);
      expect(await record(b)).toMatchObject({ kind: "dropbox" });
    } finally {
      fake.clearRules();
    }
    const oldKey = b.repo.keys.mk;
    await b.connection.disconnect({ discardUnsynced: true });
    expect(b.connection.state).toEqual({ kind: "none" });
    expect(b.scheduler.active).toBe(false);
    for (const name of [SECRET_NAMES.account, SECRET_NAMES.dropboxRefresh, SECRET_NAMES.wipePending]) expect(await b.secrets.get(name)).toBeNull();
    expect(await b.repo.listNotes()).toEqual([]);
    expect(b.repo.keys.mk).not.toEqual(oldKey);
    // What was in Dropbox stays there.
    expect(fake.paths().some((p) => p.startsWith("/items/"))).toBe(true);
  });
});

describe("cancelling", () => {
  it("while the browser step runs ends the first step and stores nothing", async () => {
    const c = await side();
    let opened!: () => void;
    const browserOpen = new Promise<void>((resolve) => (opened = resolve));
    c.browser = async () => opened();
    const run = c.connection.startDropbox();
    run.catch(() => undefined);
    await browserOpen;
    await c.connection.cancelDropbox();
    await expect(run).rejects.toBeInstanceOf(DropboxCancelledError);
    expect(c.connection.step).toBeNull();
    expect(await record(c)).toBeNull();
    expect(await c.secrets.get(SECRET_NAMES.dropboxRefresh)).toBeNull();
  });

  it("without an app key the connection is not offered", async () => {
    const c = await side("");
    expect(c.connection.configured).toBe(false);
    await expect(c.connection.startDropbox()).rejects.toThrow("dropbox app key is not configured");
  });
});
