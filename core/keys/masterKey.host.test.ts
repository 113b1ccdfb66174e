// Master key storage and switching against the real secret, blob and
// database commands of the test host.
import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import { useFileHost } from "../../ui/testing/fileHost";
import { AppError, CorruptDataError, RekeyFailedError } from "../errors";
import { LocalStore } from "../store/localStore";
import { type BlobStore, NotesRepo } from "../store/notesRepo";
import { seededRandom } from "../store/testing";
import { type KeySet, deriveKeySet, toBase64 } from "./keySet";
import { switchMasterKey } from "./masterKey";
import { openBlob } from "./seal";
import { SECRET_NAMES } from "./secretNames";
import { type SecretBackend, SecretStore } from "./secrets";
import { initCrypto } from "./sodium";

const host = useFileHost();
let oldKeys: KeySet;
let newKeys: KeySet;
let store: LocalStore;
let secrets: SecretStore;

beforeAll(async () => {
  await initCrypto();
  oldKeys = deriveKeySet(new Uint8Array(32).fill(0x11));
  newKeys = deriveKeySet(new Uint8Array(32).fill(0x22));
});

beforeEach(async () => {
  await host.freshDatabase();
  for (const name of [SECRET_NAMES.masterKey, SECRET_NAMES.masterKeyNext]) await host.platform.secrets.delete(name);
  store = await LocalStore.open(host.platform.driver);
  secrets = new SecretStore(host.platform.secrets);
});

describe("the master key in the secret store", () => {
  it("is made on the first start and read on the second", async () => {
    const first = await secrets.getMasterKey();
    expect(first.created).toBe(true);
    expect(first.key).toHaveLength(32);
    expect(await host.platform.secrets.get(SECRET_NAMES.masterKey)).toBe(toBase64(first.key));
    expect(await secrets.getMasterKey()).toEqual({ key: first.key, created: false });
  });

  it("fails when the store does not keep what was written", async () => {
    const forgetful: SecretBackend = { get: async () => null, set: async () => undefined, delete: async () => undefined };
    await expect(new SecretStore(forgetful).getMasterKey()).rejects.toThrow(
      new AppError("secure store did not persist the master key"),
    );
  });

  it("refuses a stored key that is not Base64, and one of the wrong length when keys are derived", async () => {
    await host.platform.secrets.set(SECRET_NAMES.masterKey, "not base64!");
    await expect(secrets.getMasterKey()).rejects.toThrow(CorruptDataError);
    await host.platform.secrets.set(SECRET_NAMES.masterKey, toBase64(new Uint8Array(16)));
    const { key } = await secrets.getMasterKey();
    expect(() => deriveKeySet(key)).toThrow("master key must be 32 bytes");
  });

  it("records, reads and forgets the next key", async () => {
    expect(await secrets.getNextMasterKey()).toBeNull();
    await secrets.setNextMasterKey(newKeys.mk);
    expect(await secrets.getNextMasterKey()).toEqual(newKeys.mk);
    await secrets.clearNextMasterKey();
    expect(await secrets.getNextMasterKey()).toBeNull();
  });
});

describe("switching the master key", () => {
  /** A blob store that fails every write after the first `allowed`. */
  function failingAfter(allowed: number): BlobStore {
    let puts = 0;
    return {
      ...host.platform.blobs,
      async put(id, bytes) {
        puts += 1;
        if (puts > allowed) throw "blob: the app was quit";
        await host.platform.blobs.put(id, bytes);
      },
    };
  }

  async function withAttachments(count: number) {
    await secrets.setMasterKey(oldKeys.mk);
    const repo = new NotesRepo(store, host.platform.blobs, oldKeys, { random: seededRandom(5) });
    const contents = Array.from({ length: count }, (_, i) => new TextEncoder().encode(`attachment ${i}`));
    const resources = [];
    for (const bytes of contents) resources.push(await repo.addAttachment(bytes, "text/plain", ""));
    return { repo, contents, resources };
  }

  it("finishes at the next start a switch cut short after three of five attachments", async () => {
    const { resources, contents } = await withAttachments(5);
    const oldBlobs = resources.map((r) => r.blobId);

    const interrupted = new NotesRepo(store, failingAfter(3), oldKeys);
    await expect(switchMasterKey({ repo: interrupted, secrets }, newKeys)).rejects.toBe("blob: the app was quit");
    expect(await host.platform.secrets.get(SECRET_NAMES.masterKey)).toBe(toBase64(oldKeys.mk));
    expect(await secrets.getNextMasterKey()).toEqual(newKeys.mk);

    // The next start: the repository opens with the stored key and the
    // recorded next key is switched to.
    const { key } = await secrets.getMasterKey();
    const restarted = new NotesRepo(store, host.platform.blobs, deriveKeySet(key));
    const next = (await secrets.getNextMasterKey())!;
    const counts = await switchMasterKey({ repo: restarted, secrets }, deriveKeySet(next));
    expect(counts).toEqual({ migrated: 2, alreadyDone: 3, missing: 0, unreadable: 0 });

    expect(await host.platform.secrets.get(SECRET_NAMES.masterKey)).toBe(toBase64(newKeys.mk));
    expect(await secrets.getNextMasterKey()).toBeNull();
    expect(restarted.keys.mk).toEqual(newKeys.mk);
    expect(restarted.altKeys).toBeNull();
    const stored = await host.platform.blobs.list();
    expect(stored.filter((id) => oldBlobs.includes(id))).toEqual([]);
    for (const [i, resource] of resources.entries()) {
      const now = (await restarted.getAttachmentData(resource.id))!;
      expect(stored).toContain(now.resource.blobId);
      expect(openBlob(newKeys, now.resource.blobId, (await host.platform.blobs.get(now.resource.blobId))!)).toEqual(contents[i]);
    }
    expect(await store.listPendingIds()).toEqual(expect.arrayContaining(resources.map((r) => r.id)));
  });

  it("changes nothing when the new key is the one in use", async () => {
    const { repo, resources } = await withAttachments(2);
    const counts = await switchMasterKey({ repo, secrets }, deriveKeySet(oldKeys.mk));
    expect(counts).toEqual({ migrated: 0, alreadyDone: 0, missing: 0, unreadable: 0 });
    expect(await secrets.getNextMasterKey()).toBeNull();
    expect((await store.listCurrent("resource")).map((r) => r.blobId)).toEqual(resources.map((r) => r.blobId));
  });

  it("counts a blob missing from the blob store and switches all the same", async () => {
    const { repo, resources } = await withAttachments(2);
    await host.platform.blobs.delete(resources[0]!.blobId);
    expect(await switchMasterKey({ repo, secrets }, newKeys)).toEqual({ migrated: 1, alreadyDone: 0, missing: 1, unreadable: 0 });
    expect(await host.platform.secrets.get(SECRET_NAMES.masterKey)).toBe(toBase64(newKeys.mk));
  });

  it("stops at an attachment that opens with neither key and keeps the old key in force", async () => {
    const { repo, resources } = await withAttachments(2);
    // Written under a third key: neither the old nor the new one opens it.
    const stranger = deriveKeySet(new Uint8Array(32).fill(0x33));
    const foreign = new NotesRepo(store, host.platform.blobs, stranger);
    const unreadable = await foreign.addAttachment(Uint8Array.of(1, 2, 3), "x", "");

    const failure = await switchMasterKey({ repo, secrets }, newKeys).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(RekeyFailedError);
    expect(failure).toMatchObject({
      count: 1,
      message: "Couldn’t re-encrypt 1 attachment, so the encryption key wasn’t changed. Your notes on this device are untouched.",
    });
    expect(await host.platform.secrets.get(SECRET_NAMES.masterKey)).toBe(toBase64(oldKeys.mk));
    expect(await secrets.getNextMasterKey()).toEqual(newKeys.mk);
    // Until the switch is done, attachments open under either key.
    expect(repo.keys).toBe(oldKeys);
    expect(repo.altKeys).toBe(newKeys);
    const migrated = (await repo.getAttachmentData(resources[1]!.id))!;
    expect(migrated.data).toEqual(new TextEncoder().encode("attachment 1"));
    expect(await host.platform.blobs.has(unreadable.blobId)).toBe(true);
  });

  it("words the failure for several attachments in the plural", () => {
    expect(new RekeyFailedError(2).message).toBe(
      "Couldn’t re-encrypt 2 attachments, so the encryption key wasn’t changed. Your notes on this device are untouched.",
    );
  });
});
