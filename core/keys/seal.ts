// The one sealed format for items and attachment blobs, shared with every
// other device of an account: a version byte, a fresh nonce, and
// XChaCha20-Poly1305 over the padded plaintext. The additional data binds a
// sealed value to the id it was sealed for, so it cannot be passed off as
// another item or blob. Padding to whole blocks hides exact lengths.
import { CorruptDataError, UnsupportedFormatError } from "../errors";
import { type Item, canonicalItemJson, parseItem } from "../store/item";
import type { RandomBytes } from "../store/random";
import { type KeySet, fromBase64, toBase64 } from "./keySet";
import { BLOB_SEAL_LABEL, ITEM_SEAL_LABEL } from "./labels";
import { crypto } from "./sodium";

export const SEAL_VERSION = 1;
const NONCE_LENGTH = 24;
const HEADER_LENGTH = 1 + NONCE_LENGTH;
const TAG_LENGTH = 16;
/** Header and tag: what a sealed value holds besides its ciphertext. */
export const MIN_SEALED_LENGTH = HEADER_LENGTH + TAG_LENGTH;
export const ITEM_BLOCK = 256;
export const BLOB_BLOCK = 4096;

const utf8 = new TextEncoder();
// fatal: a damaged or forged payload must not turn into replacement
// characters that then parse as a valid item; ignoreBOM keeps a leading
// U+FEFF so that JSON.parse refuses it instead of it vanishing unseen.
const strictUtf8 = new TextDecoder("utf-8", { fatal: true, ignoreBOM: true });

const defaultRandom: RandomBytes = (n) => crypto().randombytes_buf(n);

// ---------------------------------------------------------------- padding

/** 0x80 then zeros to the next whole block; a full block when already whole. */
export function pad(plain: Uint8Array, block: number): Uint8Array {
  const padded = new Uint8Array((Math.floor(plain.length / block) + 1) * block);
  padded.set(plain);
  padded[plain.length] = 0x80;
  return padded;
}

/** The plaintext, or null when the padding is not one that `pad` writes. */
export function unpad(padded: Uint8Array, block: number): Uint8Array | null {
  if (padded.length === 0 || padded.length % block !== 0) return null;
  const lastBlock = padded.length - block;
  let i = padded.length - 1;
  while (i > lastBlock && padded[i] === 0) i -= 1;
  return padded[i] === 0x80 ? padded.subarray(0, i) : null;
}

// ---------------------------------------------------------------- sealed values

export function sealValue(
  key: Uint8Array,
  additionalData: string,
  plain: Uint8Array,
  block: number,
  random: RandomBytes = defaultRandom,
): Uint8Array {
  const s = crypto();
  const nonce = random(NONCE_LENGTH);
  const cipher = s.crypto_aead_xchacha20poly1305_ietf_encrypt(pad(plain, block), utf8.encode(additionalData), null, nonce, key);
  const sealed = new Uint8Array(HEADER_LENGTH + cipher.length);
  sealed[0] = SEAL_VERSION;
  sealed.set(nonce, 1);
  sealed.set(cipher, HEADER_LENGTH);
  return sealed;
}

export function openValue(key: Uint8Array, additionalData: string, sealed: Uint8Array, block: number): Uint8Array {
  if (sealed.length === 0) throw new CorruptDataError("empty envelope");
  if (sealed[0] !== SEAL_VERSION) throw new UnsupportedFormatError(`unsupported envelope version: ${sealed[0]}`);
  if (sealed.length < MIN_SEALED_LENGTH) throw new CorruptDataError("envelope too short");
  let padded: Uint8Array;
  try {
    padded = crypto().crypto_aead_xchacha20poly1305_ietf_decrypt(
      null,
      sealed.subarray(HEADER_LENGTH),
      utf8.encode(additionalData),
      sealed.subarray(1, HEADER_LENGTH),
      key,
    );
  } catch (cause) {
    throw new CorruptDataError("decryption failed", { cause });
  }
  const plain = unpad(padded, block);
  if (plain === null) throw new CorruptDataError("decryption failed");
  return plain;
}

// ---------------------------------------------------------------- items

export function sealItem(keys: KeySet, item: Item, random?: RandomBytes): string {
  const plain = utf8.encode(canonicalItemJson(item));
  return toBase64(sealValue(keys.item, ITEM_SEAL_LABEL + item.id, plain, ITEM_BLOCK, random));
}

export function openItem(keys: KeySet, expectedId: string, sealedText: string): Item {
  const sealed = fromBase64(sealedText);
  if (sealed === null) throw new CorruptDataError("invalid base64");
  const plain = openValue(keys.item, ITEM_SEAL_LABEL + expectedId, sealed, ITEM_BLOCK);
  let value: unknown;
  try {
    value = JSON.parse(strictUtf8.decode(plain));
  } catch (cause) {
    throw new CorruptDataError("item is not valid JSON", { cause });
  }
  const item = parseItem(value);
  if (item.id !== expectedId) throw new CorruptDataError("item id mismatch");
  return item;
}

// ---------------------------------------------------------------- blobs

/** Equal content under one master key always gets the same name. */
export function blobIdOf(keys: KeySet, plain: Uint8Array): string {
  const s = crypto();
  return s.to_hex(s.crypto_generichash(32, plain, keys.bid));
}

export function sealBlob(keys: KeySet, plain: Uint8Array, random?: RandomBytes): { blobId: string; sealed: Uint8Array } {
  const blobId = blobIdOf(keys, plain);
  return { blobId, sealed: sealValue(keys.blob, BLOB_SEAL_LABEL + blobId, plain, BLOB_BLOCK, random) };
}

export function openBlob(keys: KeySet, blobId: string, sealed: Uint8Array): Uint8Array {
  const plain = openValue(keys.blob, BLOB_SEAL_LABEL + blobId, sealed, BLOB_BLOCK);
  if (blobIdOf(keys, plain) !== blobId) throw new CorruptDataError("blob id mismatch");
  return plain;
}
