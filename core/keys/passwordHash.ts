// The slow password hash, behind one replaceable function: the page installs
// a worker-based one at start-up so that the page thread stays responsive,
// and everything that hashes a password or PIN goes through `passwordHash`.
import { AppError } from "../errors";
import { crypto, initCrypto } from "./sodium";

export interface PasswordHashRequest {
  password: Uint8Array;
  salt: Uint8Array;
  ops: number;
  mem: number;
  /** Output length in bytes. */
  len: number;
}

export type PasswordHash = (request: PasswordHashRequest) => Promise<Uint8Array>;

/** Argon2id13; libsodium must be ready. Fails with libsodium's own message. */
export function computePasswordHash(request: PasswordHashRequest): Uint8Array {
  const sodium = crypto();
  try {
    return sodium.crypto_pwhash(
      request.len,
      request.password,
      request.salt,
      request.ops,
      request.mem,
      sodium.crypto_pwhash_ALG_ARGON2ID13,
    );
  } catch (error) {
    throw new AppError(error instanceof Error ? error.message : String(error), { cause: error });
  }
}

export const hashOnPageThread: PasswordHash = async (request) => {
  await initCrypto();
  return computePasswordHash(request);
};

let installed: PasswordHash = hashOnPageThread;

export function installPasswordHash(hash: PasswordHash): void {
  installed = hash;
}

export function passwordHash(request: PasswordHashRequest): Promise<Uint8Array> {
  return installed(request);
}

const utf8 = new TextEncoder();

/**
 * The bytes a password is hashed as. NFKC, so that the same password typed
 * on keyboards that produce composed or decomposed letters (or compatibility
 * forms) gives the same key on every device; the encoder turns an unpaired
 * surrogate into U+FFFD.
 */
export function passwordBytes(password: string): Uint8Array {
  return utf8.encode(password.normalize("NFKC"));
}
