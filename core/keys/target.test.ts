import { describe, expect, it } from "vitest";
import { AppError, EnvelopeExistsError, NoEnvelopeError, WrongCredentialsError } from "../errors";
import { openWithRecoveryKey } from "./envelope";
import type { KdfParams } from "./kdfParams";
import { hashOnPageThread } from "./passwordHash";
import { parseRecoveryKey } from "./recoveryKey";
import { initCrypto } from "./sodium";
import { type KeyEnvelopeRecord, type KeyEnvelopeStore, type PutKeyEnvelopeResult, createOnTarget, openOnTarget } from "./target";

const SMALL: KdfParams = { ops: 1, mem: 8192 };
const MASTER_KEY = Uint8Array.from({ length: 32 }, (_, i) => i * 3);

await initCrypto();

/** Compare-and-set on a version number, as the Dropbox keys file does. */
class MemoryKeyStore implements KeyEnvelopeStore {
  record: KeyEnvelopeRecord | null = null;
  puts: { envelope: string; expectedVersion: number }[] = [];

  async getKeyEnvelope(): Promise<KeyEnvelopeRecord | null> {
    return this.record;
  }

  async putKeyEnvelope(request: { envelope: string; expectedVersion: number }): Promise<PutKeyEnvelopeResult> {
    this.puts.push(request);
    if ((this.record?.version ?? 0) !== request.expectedVersion) return { stored: false, record: this.record };
    this.record = { envelope: request.envelope, version: request.expectedVersion + 1 };
    return { stored: true, record: this.record };
  }
}

async function failureOf(promise: Promise<unknown>): Promise<unknown> {
  return promise.then(
    () => null,
    (e: unknown) => e,
  );
}

describe("a key envelope on a target", () => {
  it("is created with expected version 0 for the given master key and opens with the password and the recovery key", async () => {
    const store = new MemoryKeyStore();
    const created = await createOnTarget(store, "pa55word", { masterKey: MASTER_KEY, params: SMALL });

    expect(store.puts).toHaveLength(1);
    expect(store.puts[0]!.expectedVersion).toBe(0);
    expect(created.keys.mk).toEqual(MASTER_KEY);
    expect(created.version).toBe(1);
    expect(created.recoveryKey).toMatch(/^[A-Z2-7]{4}(-[A-Z2-7]{4}){12}$/);

    const opened = await openOnTarget(store, "pa55word");
    expect(opened.version).toBe(1);
    expect(opened.keys).toEqual(created.keys);
    expect(await openWithRecoveryKey(store.record!.envelope, parseRecoveryKey(created.recoveryKey))).toEqual(MASTER_KEY);
  });

  it("gets a new random master key and recovery key when none is given", async () => {
    const one = await createOnTarget(new MemoryKeyStore(), "pw", { params: SMALL });
    const two = await createOnTarget(new MemoryKeyStore(), "pw", { params: SMALL });
    expect(one.keys.mk).toHaveLength(32);
    expect(one.keys.mk).not.toEqual(two.keys.mk);
    expect(one.recoveryKey).not.toBe(two.recoveryKey);
  });

  it("is not replaced where one exists", async () => {
    const store = new MemoryKeyStore();
    await createOnTarget(store, "first", { params: SMALL });
    const existing = store.record;
    const error = await failureOf(createOnTarget(store, "second", { params: SMALL }));
    expect(error).toBeInstanceOf(EnvelopeExistsError);
    expect((error as Error).message).toBe("key envelope already exists");
    expect(store.record).toBe(existing);
  });

  it("refuses a master key of another length before anything is hashed or stored", async () => {
    const store = new MemoryKeyStore();
    let hashed = false;
    const hash = (request: Parameters<typeof hashOnPageThread>[0]) => ((hashed = true), hashOnPageThread(request));
    const error = await failureOf(createOnTarget(store, "pw", { masterKey: new Uint8Array(16), params: SMALL }, { hash }));
    expect(error).toBeInstanceOf(AppError);
    expect((error as Error).message).toBe("master key must be 32 bytes");
    expect(hashed).toBe(false);
    expect(store.puts).toEqual([]);
  });

  it.each([
    ["none is stored", null, "pw", NoEnvelopeError, "no key envelope on server"],
    ["the password is wrong", "stored", "not it", WrongCredentialsError, "wrong password"],
  ] as const)("cannot be opened when %s", async (_, stored, password, kind, message) => {
    const store = new MemoryKeyStore();
    if (stored) await createOnTarget(store, "pw", { params: SMALL });
    const error = await failureOf(openOnTarget(store, password));
    expect(error).toBeInstanceOf(kind);
    expect((error as Error).message).toBe(message);
  });
});
