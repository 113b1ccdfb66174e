// The master key and the subkeys derived from it. Only the subkeys touch
// data, each for one purpose, so a value sealed for one use never opens as
// another.
import { CorruptDataError } from "../errors";
import { BLOB_ID_KEY_CONTEXT, BLOB_KEY_CONTEXT, ITEM_KEY_CONTEXT } from "./labels";
import { crypto } from "./sodium";

export const MASTER_KEY_LENGTH = 32;
const SUBKEY_LENGTH = 32;

export interface KeySet {
  readonly mk: Uint8Array;
  /** Seals items. */
  readonly item: Uint8Array;
  /** Seals attachment blobs. */
  readonly blob: Uint8Array;
  /** Keys the hash that names a blob. */
  readonly bid: Uint8Array;
}

export function deriveKeySet(masterKey: Uint8Array): KeySet {
  if (masterKey.length !== MASTER_KEY_LENGTH) throw new CorruptDataError("master key must be 32 bytes");
  const s = crypto();
  const mk = masterKey.slice();
  return {
    mk,
    item: s.crypto_kdf_derive_from_key(SUBKEY_LENGTH, 1, ITEM_KEY_CONTEXT, mk),
    blob: s.crypto_kdf_derive_from_key(SUBKEY_LENGTH, 2, BLOB_KEY_CONTEXT, mk),
    bid: s.crypto_kdf_derive_from_key(SUBKEY_LENGTH, 3, BLOB_ID_KEY_CONTEXT, mk),
  };
}

/** Compared in constant time: the answer must not tell how much of a key matched. */
export function sameKey(a: Uint8Array, b: Uint8Array): boolean {
  return a.length === b.length && crypto().memcmp(a, b);
}

export function toBase64(bytes: Uint8Array): string {
  const s = crypto();
  return s.to_base64(bytes, s.base64_variants.ORIGINAL);
}

/** Standard alphabet with "=" padding, nothing else accepted. */
export function fromBase64(text: string): Uint8Array | null {
  const s = crypto();
  try {
    return s.from_base64(text, s.base64_variants.ORIGINAL);
  } catch {
    return null;
  }
}
