// The cryptographic random source for new ids. libsodium answers only after
// its wasm module is ready; the library has one ready state for the whole
// page, so ids and keys cannot disagree about whether it may be used.
import { crypto, initCrypto } from "../keys/sodium";

export type RandomBytes = (length: number) => Uint8Array;

/** The same as `initCrypto`: kept for callers that only make ids. */
export function initRandom(): Promise<void> {
  return initCrypto();
}

export const sodiumRandomBytes: RandomBytes = (length) => crypto().randombytes_buf(length);
