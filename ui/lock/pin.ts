// The PIN verifier: an Argon2id hash of the PIN with a salt of its own, made
// and checked through the password-hash worker so the page stays responsive.
import { fromBase64, sameKey, toBase64 } from "../../core/keys/keySet";
import { type PasswordHash, passwordHash } from "../../core/keys/passwordHash";
import { crypto } from "../../core/keys/sodium";
import type { PinVerifier } from "./settings";

export const PIN_OPS = 2;
export const PIN_MEM = 33_554_432;
const SALT_BYTES = 16;
const HASH_BYTES = 32;
export const PIN_MAX_LENGTH = 8;

export interface PinDeps {
  hash?: PasswordHash;
  random?: (n: number) => Uint8Array;
}

const utf8 = new TextEncoder();

export function isValidPin(pin: string): boolean {
  return /^[0-9]{4,8}$/.test(pin);
}

/** What the PIN field keeps of typed text: the digits, at most eight. */
export function pinDigits(text: string): string {
  return text.replace(/[^0-9]/g, "").slice(0, PIN_MAX_LENGTH);
}

export async function makeVerifier(pin: string, deps: PinDeps = {}): Promise<PinVerifier> {
  const random = deps.random ?? ((n: number) => crypto().randombytes_buf(n));
  const salt = random(SALT_BYTES);
  const hash = await (deps.hash ?? passwordHash)({
    password: utf8.encode(pin),
    salt,
    ops: PIN_OPS,
    mem: PIN_MEM,
    len: HASH_BYTES,
  });
  return { salt: toBase64(salt), hash: toBase64(hash), ops: PIN_OPS, mem: PIN_MEM, len: pin.length };
}

/** Whether the PIN is the one the verifier was made from. A damaged verifier matches nothing. */
export async function pinMatches(verifier: PinVerifier, pin: string, hash: PasswordHash = passwordHash): Promise<boolean> {
  const salt = fromBase64(verifier.salt);
  const expected = fromBase64(verifier.hash);
  if (salt === null || expected === null || expected.length === 0) return false;
  const actual = await hash({
    password: utf8.encode(pin),
    salt,
    ops: verifier.ops,
    mem: verifier.mem,
    len: expected.length,
  });
  // In constant time: the answer must not tell how much of the hash matched.
  return sameKey(actual, expected);
}
