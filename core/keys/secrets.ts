// The page's view of the host's secret store: the master key names in their
// encoded form, and the other names of the table as plain text.
import { AppError, CorruptDataError } from "../errors";
import type { RandomBytes } from "../store/random";
import { MASTER_KEY_LENGTH, fromBase64, toBase64 } from "./keySet";
import { SECRET_NAMES, type SecretName } from "./secretNames";
import { crypto } from "./sodium";

/** The host's commands `secret_get`, `secret_set` and `secret_delete`. */
export interface SecretBackend {
  get(name: string): Promise<string | null>;
  set(name: string, value: string): Promise<void>;
  delete(name: string): Promise<void>;
}

/** Names the wrapper hands out as text; the key names have their own calls. */
export type PlainSecretName = Exclude<SecretName, "iw.masterKey.v1" | "iw.masterKeyNext.v1" | "iw.dbKey.v1">;

export class SecretStore {
  private readonly random: RandomBytes;

  constructor(
    private readonly backend: SecretBackend,
    random?: RandomBytes,
  ) {
    this.random = random ?? ((n) => crypto().randombytes_buf(n));
  }

  /** The stored master key, or a new one when this device has none yet. */
  async getMasterKey(): Promise<{ key: Uint8Array; created: boolean }> {
    const stored = await this.backend.get(SECRET_NAMES.masterKey);
    if (stored !== null) return { key: decodeKey(stored, "master key"), created: false };
    const text = toBase64(this.random(MASTER_KEY_LENGTH));
    await this.backend.set(SECRET_NAMES.masterKey, text);
    // A store that accepts a write and then forgets it would lose every
    // attachment sealed from now on: find out before anything is sealed.
    const readBack = await this.backend.get(SECRET_NAMES.masterKey);
    if (readBack !== text) throw new AppError("secure store did not persist the master key");
    return { key: decodeKey(text, "master key"), created: true };
  }

  setMasterKey(key: Uint8Array): Promise<void> {
    return this.backend.set(SECRET_NAMES.masterKey, toBase64(key));
  }

  async getNextMasterKey(): Promise<Uint8Array | null> {
    const stored = await this.backend.get(SECRET_NAMES.masterKeyNext);
    return stored === null ? null : decodeKey(stored, "next master key");
  }

  setNextMasterKey(key: Uint8Array): Promise<void> {
    return this.backend.set(SECRET_NAMES.masterKeyNext, toBase64(key));
  }

  clearNextMasterKey(): Promise<void> {
    return this.backend.delete(SECRET_NAMES.masterKeyNext);
  }

  get(name: PlainSecretName): Promise<string | null> {
    return this.backend.get(name);
  }

  set(name: PlainSecretName, value: string): Promise<void> {
    return this.backend.set(name, value);
  }

  delete(name: PlainSecretName): Promise<void> {
    return this.backend.delete(name);
  }
}

function decodeKey(text: string, what: string): Uint8Array {
  const key = fromBase64(text);
  if (key === null) throw new CorruptDataError(`stored ${what} is not valid base64`);
  return key;
}
