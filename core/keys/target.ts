// Creating and opening the account's key envelope in a key store that offers
// compare-and-set (the Dropbox folder's keys file).
import { AppError, EnvelopeExistsError, NoEnvelopeError } from "../errors";
import { type KeyEffects, MASTER_KEY_BYTES, createEnvelope, openWithPassword } from "./envelope";
import type { KdfParams } from "./kdfParams";
import { type KeySet, deriveKeySet } from "./keySet";
import { RECOVERY_KEY_BYTES, formatRecoveryKey } from "./recoveryKey";
import { crypto, initCrypto } from "./sodium";

export interface KeyEnvelopeRecord {
  envelope: string;
  version: number;
}

/** `record` is the stored record when stored, else the one in the way (if known). */
export type PutKeyEnvelopeResult =
  | { stored: true; record: KeyEnvelopeRecord }
  | { stored: false; record: KeyEnvelopeRecord | null };

export interface KeyEnvelopeStore {
  getKeyEnvelope(): Promise<KeyEnvelopeRecord | null>;
  putKeyEnvelope(request: { envelope: string; expectedVersion: number }): Promise<PutKeyEnvelopeResult>;
}

export interface CreateOnTargetOptions {
  /** The device's current master key, so local data keeps its key; else a new one. */
  masterKey?: Uint8Array;
  params?: KdfParams;
}

export async function createOnTarget(
  store: KeyEnvelopeStore,
  password: string,
  options: CreateOnTargetOptions = {},
  effects: KeyEffects = {},
): Promise<{ keys: KeySet; version: number; recoveryKey: string }> {
  await initCrypto();
  const randomBytes = effects.randomBytes ?? ((length: number) => crypto().randombytes_buf(length));
  if (options.masterKey && options.masterKey.length !== MASTER_KEY_BYTES) {
    throw new AppError("master key must be 32 bytes");
  }
  const masterKey = options.masterKey ?? randomBytes(MASTER_KEY_BYTES);
  const recoveryKey = randomBytes(RECOVERY_KEY_BYTES);
  const { envelope } = await createEnvelope(masterKey, password, recoveryKey, options.params, effects);
  const answer = await store.putKeyEnvelope({ envelope, expectedVersion: 0 });
  if (!answer.stored) throw new EnvelopeExistsError("key envelope already exists");
  return { keys: deriveKeySet(masterKey), version: answer.record.version, recoveryKey: formatRecoveryKey(recoveryKey) };
}

export async function openOnTarget(
  store: KeyEnvelopeStore,
  password: string,
  effects: KeyEffects = {},
): Promise<{ keys: KeySet; version: number }> {
  await initCrypto();
  const record = await store.getKeyEnvelope();
  if (!record) throw new NoEnvelopeError("no key envelope on server");
  const masterKey = await openWithPassword(record.envelope, password, effects);
  return { keys: deriveKeySet(masterKey), version: record.version };
}
