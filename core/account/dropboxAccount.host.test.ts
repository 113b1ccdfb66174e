// The account manager driving a Dropbox connection made with the same
// scheduler, on a real test host with the Dropbox stand-in behind its proxy.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { type DropboxDevice, startDropboxDevice } from "../../ui/testing/dropboxDevices";
import { FakeDropbox, visitAsBrowser } from "../../ui/testing/fakeDropbox";
import { DropboxAuthorizer } from "../dropbox/authorizer";
import { DropboxConnection } from "../dropbox/connection";
import { deriveKeySet } from "../keys/keySet";
import { SECRET_NAMES } from "../keys/secretNames";
import { SecretStore } from "../keys/secrets";
import { NotesRepo } from "../store/notesRepo";
import { type SyncController, controllerForRepo } from "../sync/controller";
import { SyncEngine } from "../sync/engine";
import type { SyncTarget } from "../sync/target";
import type { KeySet } from "../keys/keySet";
import { AccountManager } from "./manager";

const PASSWORD = "correct horse battery staple";
let fake: FakeDropbox;
const devices: DropboxDevice[] = [];
const schedulers: SyncController[] = [];

async function managerOn(device: DropboxDevice, appKey = fake.appKey) {
  const secrets = new SecretStore(device.platform.secrets);
  const repo = new NotesRepo(device.store, device.platform.blobs, deriveKeySet((await secrets.getMasterKey()).key));
  const scheduler = controllerForRepo(repo, { onApplied: () => undefined }, { debounceMs: 60_000, intervalMs: 600_000 });
  schedulers.push(scheduler);
  const makeEngine = (target: SyncTarget, keys: KeySet) =>
    new SyncEngine({ store: device.store, target, keys, blobs: device.platform.blobs, conflictSuffix: " (conflict)" });
  const bridge = {
    oauth: device.platform.oauth,
    fetch: device.fetch,
    openExternal: async (url: string) => void setTimeout(() => void visitAsBrowser(url, fake.certificate.ca), 0),
  };
  const dropbox = new DropboxConnection({
    appKey,
    authorizer: new DropboxAuthorizer(bridge, appKey, { endpoints: fake.endpoints }),
    fetch: device.fetch,
    endpoints: fake.endpoints,
    secrets,
    store: device.store,
    repo,
    blobs: device.platform.blobs,
    scheduler,
    makeEngine,
  });
  const account = new AccountManager({
    repo,
    store: device.store,
    blobs: device.platform.blobs,
    scheduler,
    secrets,
    apiUrl: () => "https://cloud.invalid",
    device: () => ({ name: "Linux", platform: "desktop" }),
    fetch: device.fetch,
    makeEngine,
    dropbox,
  });
  await account.start();
  return { account, dropbox, scheduler, repo, secrets };
}

beforeAll(async () => {
  fake = await FakeDropbox.start();
}, 30_000);

afterAll(async () => {
  for (const scheduler of schedulers) await scheduler.detach();
  await Promise.all(devices.map((d) => d.stop()));
  await fake?.stop();
});

describe("a Dropbox account through the account manager", () => {
  let device: DropboxDevice;

  it("connects on the one scheduler, and the state, the recovery key and the refusals follow", async () => {
    device = await startDropboxDevice(fake);
    devices.push(device);
    const { account, scheduler, repo, secrets } = await managerOn(device);
    const seen: string[] = [];
    account.subscribe((state) => seen.push(state.kind));
    expect(account.dropboxConfigured).toBe(true);
    const note = await repo.createNote({ title: "Garden plan" });

    expect(await account.startDropbox()).toBe("create");
    expect(account.dropboxStep).toBe("create");
    const { recoveryKey } = await account.finishDropbox(PASSWORD);
    expect(account.state).toEqual({ kind: "dropbox", recoveryConfirmed: false, accountId: fake.accountId });
    expect(seen).toContain("dropbox");
    expect(scheduler.active).toBe(true);
    await scheduler.syncNow();
    expect(fake.paths()).toContain(`/items/${note.id}`);

    expect(await account.getPendingRecoveryKey()).toBe(recoveryKey);
    await account.confirmRecoveryKey();
    expect(account.state).toMatchObject({ kind: "dropbox", recoveryConfirmed: true });
    expect(JSON.parse((await secrets.get(SECRET_NAMES.account))!)).toMatchObject({ kind: "dropbox", recoveryConfirmed: true });

    // A cloud account over the same notes would be a second account.
    await expect(account.signIn({ email: "ann@example.com", password: PASSWORD })).rejects.toThrow("disconnect Dropbox");
    await expect(account.signUp("ann@example.com", PASSWORD)).rejects.toThrow("disconnect Dropbox");
    await scheduler.detach();
  });

  it("a restart reattaches Dropbox sync, and signing out disconnects it and removes the local data", async () => {
    const { account, dropbox, scheduler, repo, secrets } = await managerOn(device);
    expect(account.state).toMatchObject({ kind: "dropbox" });
    expect(dropbox.state).toMatchObject({ kind: "dropbox" });
    expect(scheduler.active).toBe(true);

    await account.logout();
    expect(account.state).toEqual({ kind: "none" });
    expect(scheduler.active).toBe(false);
    expect(await repo.listNotes()).toEqual([]);
    for (const name of [SECRET_NAMES.account, SECRET_NAMES.dropboxRefresh]) expect(await secrets.get(name)).toBeNull();
    expect(fake.paths()).toContain("/keys.json");
  });

  it("is refused while a cloud account is stored, and not offered without an app key", async () => {
    const other = await startDropboxDevice(fake);
    devices.push(other);
    const secrets = new SecretStore(other.platform.secrets);
    await secrets.set(SECRET_NAMES.account, JSON.stringify({ kind: "cloud", email: "ann@example.com", deviceId: "d1", recoveryConfirmed: true }));
    const cloud = await managerOn(other);
    await cloud.scheduler.detach();
    await expect(cloud.account.startDropbox()).rejects.toThrow("sign out of Inkwarden Cloud before connecting Dropbox");
    await expect(cloud.account.finishDropbox(PASSWORD)).rejects.toThrow("sign out of Inkwarden Cloud before connecting Dropbox");

    const keyless = await managerOn(other, "");
    await keyless.scheduler.detach();
    expect(keyless.account.dropboxConfigured).toBe(false);
    await expect(keyless.account.startDropbox()).rejects.toThrow("dropbox app key is not configured");
  });
});
