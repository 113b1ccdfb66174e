// The recovery key: 32 random bytes the user writes down, shown as Base32 in
// groups of four so that it survives being copied by hand (no 0/O or 1/I
// confusion, case and spacing do not matter).
import { AppError, InvalidRecoveryKeyError } from "../errors";
import { RECOVERY_PROOF_LABEL, RECOVERY_WRAP_LABEL } from "./labels";
import { crypto, initCrypto } from "./sodium";

export const RECOVERY_KEY_BYTES = 32;

const ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
// 256 bits in 5-bit characters: 51 full ones and one carrying the last bit.
const TEXT_CHARS = 52;
const GROUP = 4;

function checkLength(key: Uint8Array): void {
  if (key.length !== RECOVERY_KEY_BYTES) throw new AppError("recovery key must be 32 bytes");
}

export function formatRecoveryKey(key: Uint8Array): string {
  checkLength(key);
  let text = "";
  let bits = 0;
  let value = 0;
  for (const byte of key) {
    value = (value << 8) | byte;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      text += ALPHABET[(value >> bits) & 31];
    }
    value &= (1 << bits) - 1;
  }
  if (bits > 0) text += ALPHABET[(value << (5 - bits)) & 31];
  const groups: string[] = [];
  for (let i = 0; i < text.length; i += GROUP) groups.push(text.slice(i, i + GROUP));
  return groups.join("-");
}

export function parseRecoveryKey(text: string): Uint8Array {
  const invalid = () => new InvalidRecoveryKeyError("invalid recovery key format");
  const chars = text.replace(/[\s-]/g, "").toUpperCase();
  if (chars.length !== TEXT_CHARS) throw invalid();
  const key = new Uint8Array(RECOVERY_KEY_BYTES);
  let bits = 0;
  let value = 0;
  let at = 0;
  for (const char of chars) {
    const digit = ALPHABET.indexOf(char);
    if (digit < 0) throw invalid();
    value = (value << 5) | digit;
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      key[at++] = (value >> bits) & 255;
      value &= (1 << bits) - 1;
    }
  }
  // The four bits left over are padding; anything else there means a typo
  // that would otherwise go unnoticed until the key fails to open.
  if (value !== 0) throw invalid();
  return key;
}

/** The 32 bytes of a recovery key given as text or bytes. */
export function recoveryKeyBytes(key: string | Uint8Array): Uint8Array {
  if (typeof key === "string") return parseRecoveryKey(key);
  checkLength(key);
  return key;
}

const utf8 = new TextEncoder();

/** The key of the envelope's recovery wrap; libsodium must be ready. */
export function recoveryWrapKey(key: Uint8Array): Uint8Array {
  return crypto().crypto_generichash(32, utf8.encode(RECOVERY_WRAP_LABEL), key);
}

/** `rkAuth`: proves the recovery key to the cloud service without revealing it. */
export async function recoveryAuth(key: string | Uint8Array): Promise<Uint8Array> {
  await initCrypto();
  return crypto().crypto_generichash(32, utf8.encode(RECOVERY_PROOF_LABEL), recoveryKeyBytes(key));
}
