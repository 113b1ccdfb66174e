// The key envelope: the master key wrapped once under a key derived from the
// password and once under the recovery key, as JSON that the cloud service
// or the Dropbox folder stores for every device of the account.
import { AppError, CorruptDataError, UnsupportedFormatError, WrongCredentialsError } from "../errors";
import { type KdfParams, DEFAULT_KDF, KDF_SALT_BYTES, checkKdfBounds, checkKdfMinimum } from "./kdfParams";
import { AUTH_KEY_CONTEXT, ENVELOPE_PW_V1_LABEL, ENVELOPE_PW_V2_LABEL, ENVELOPE_RK_LABEL, PASSWORD_KEY_CONTEXT } from "./labels";
import { type PasswordHash, passwordBytes, passwordHash } from "./passwordHash";
import { recoveryAuth, recoveryKeyBytes, recoveryWrapKey } from "./recoveryKey";
import { crypto, initCrypto } from "./sodium";

export const MASTER_KEY_BYTES = 32;
const KEY_BYTES = 32;
const NONCE_BYTES = 24;
const TAG_BYTES = 16;
const KDF_ALG = "argon2id13";

/** What the key functions take from outside; tests pass their own. */
export interface KeyEffects {
  hash?: PasswordHash;
  randomBytes?: (length: number) => Uint8Array;
}

export interface PasswordKeys {
  /** Wraps the master key in version-2 envelopes. */
  kekPw: Uint8Array;
  /** Proves the password to the cloud service; never used as a key. */
  authKey: Uint8Array;
}

export interface CreatedEnvelope {
  envelope: string;
  /** Base64 of the 16-byte salt. */
  salt: string;
  kdf: KdfParams;
  authKey: Uint8Array;
  rkAuth: Uint8Array;
}

export interface RewrappedEnvelope {
  masterKey: Uint8Array;
  envelope: string;
  salt: string;
  kdf: KdfParams;
  authKey: Uint8Array;
}

export type EnvelopeCredential = { password: string } | { recoveryKey: string | Uint8Array };

interface WrapText {
  nonce: string;
  ct: string;
}

interface Wrap {
  nonce: Uint8Array;
  ct: Uint8Array;
}

interface ParsedEnvelope {
  v: 1 | 2;
  kdf: KdfParams;
  salt: Uint8Array;
  pw: WrapText;
  /** As stored: a re-wrap writes it back untouched. */
  rk: WrapText & Record<string, unknown>;
}

const utf8 = new TextEncoder();

function toBase64(bytes: Uint8Array): string {
  const sodium = crypto();
  return sodium.to_base64(bytes, sodium.base64_variants.ORIGINAL);
}

function fromBase64(text: string): Uint8Array | null {
  const sodium = crypto();
  try {
    return sodium.from_base64(text, sodium.base64_variants.ORIGINAL);
  } catch {
    return null;
  }
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function isWrapText(value: unknown): value is WrapText & Record<string, unknown> {
  return isObject(value) && typeof value.nonce === "string" && typeof value.ct === "string";
}

function describeVersion(v: unknown): string {
  return typeof v === "number" || v === undefined ? String(v) : JSON.stringify(v);
}

function parseEnvelope(text: string): ParsedEnvelope {
  let json: unknown;
  try {
    json = JSON.parse(text);
  } catch (error) {
    throw new CorruptDataError("key envelope is not valid JSON", { cause: error });
  }
  if (!isObject(json)) throw new CorruptDataError("malformed key envelope");
  const { v, kdf, pw, rk } = json;
  if (v !== 1 && v !== 2) throw new UnsupportedFormatError(`unsupported key envelope version: ${describeVersion(v)}`);
  if (
    !isObject(kdf) ||
    kdf.alg !== KDF_ALG ||
    typeof kdf.salt !== "string" ||
    typeof kdf.ops !== "number" ||
    typeof kdf.mem !== "number" ||
    !isWrapText(pw) ||
    !isWrapText(rk)
  ) {
    throw new UnsupportedFormatError("unsupported or malformed key envelope");
  }
  const params = { ops: kdf.ops, mem: kdf.mem };
  checkKdfBounds(params);
  const salt = fromBase64(kdf.salt);
  if (!salt) throw new CorruptDataError("key envelope: invalid base64 in kdf.salt");
  if (salt.length !== KDF_SALT_BYTES) throw new UnsupportedFormatError("unsupported KDF salt length");
  return { v, kdf: params, salt, pw, rk };
}

function decodeWrap(wrap: WrapText, name: "pw" | "rk"): Wrap {
  const ct = fromBase64(wrap.ct);
  if (!ct) throw new CorruptDataError(`key envelope: invalid base64 in ${name}.ct`);
  const nonce = fromBase64(wrap.nonce);
  if (!nonce) throw new CorruptDataError(`key envelope: invalid base64 in ${name}.nonce`);
  if (nonce.length !== NONCE_BYTES || ct.length < TAG_BYTES) throw new CorruptDataError(`key envelope: malformed ${name}`);
  return { nonce, ct };
}

function wrapKey(key: Uint8Array, masterKey: Uint8Array, label: string, randomBytes: (n: number) => Uint8Array): WrapText {
  const nonce = randomBytes(NONCE_BYTES);
  const ct = crypto().crypto_aead_xchacha20poly1305_ietf_encrypt(masterKey, utf8.encode(label), null, nonce, key);
  return { nonce: toBase64(nonce), ct: toBase64(ct) };
}

/** The master key, or null when the key does not authenticate the wrap. */
function unwrapKey(key: Uint8Array, wrap: Wrap, label: string): Uint8Array | null {
  let masterKey: Uint8Array;
  try {
    masterKey = crypto().crypto_aead_xchacha20poly1305_ietf_decrypt(null, wrap.ct, utf8.encode(label), wrap.nonce, key);
  } catch {
    return null;
  }
  if (masterKey.length !== MASTER_KEY_BYTES) throw new CorruptDataError("master key must be 32 bytes");
  return masterKey;
}

function checkMasterKey(masterKey: Uint8Array): void {
  if (masterKey.length !== MASTER_KEY_BYTES) throw new AppError("master key must be 32 bytes");
}

async function hashPassword(password: string, salt: Uint8Array, params: KdfParams, hash: PasswordHash): Promise<Uint8Array> {
  const bytes = passwordBytes(password);
  try {
    return await hash({ password: bytes, salt, ops: params.ops, mem: params.mem, len: KEY_BYTES });
  } finally {
    crypto().memzero(bytes);
  }
}

function derivePasswordKeys(passwordHashBytes: Uint8Array): PasswordKeys {
  const sodium = crypto();
  return {
    kekPw: sodium.crypto_kdf_derive_from_key(KEY_BYTES, 1, PASSWORD_KEY_CONTEXT, passwordHashBytes),
    authKey: sodium.crypto_kdf_derive_from_key(KEY_BYTES, 2, AUTH_KEY_CONTEXT, passwordHashBytes),
  };
}

function effectsOf(effects: KeyEffects): Required<KeyEffects> {
  return {
    hash: effects.hash ?? passwordHash,
    randomBytes: effects.randomBytes ?? ((length) => crypto().randombytes_buf(length)),
  };
}

async function openPasswordWrap(envelope: ParsedEnvelope, password: string, hash: PasswordHash): Promise<Uint8Array> {
  // Damage is reported before the slow hash, not after it.
  const wrap = decodeWrap(envelope.pw, "pw");
  const hashed = await hashPassword(password, envelope.salt, envelope.kdf, hash);
  let masterKey: Uint8Array | null;
  if (envelope.v === 1) {
    masterKey = unwrapKey(hashed, wrap, ENVELOPE_PW_V1_LABEL);
  } else {
    const { kekPw, authKey } = derivePasswordKeys(hashed);
    masterKey = unwrapKey(kekPw, wrap, ENVELOPE_PW_V2_LABEL);
    crypto().memzero(kekPw);
    crypto().memzero(authKey);
  }
  crypto().memzero(hashed);
  if (!masterKey) throw new WrongCredentialsError("wrong password");
  return masterKey;
}

function openRecoveryWrap(envelope: ParsedEnvelope, recoveryKey: string | Uint8Array): Uint8Array {
  const wrap = decodeWrap(envelope.rk, "rk");
  const masterKey = unwrapKey(recoveryWrapKey(recoveryKeyBytes(recoveryKey)), wrap, ENVELOPE_RK_LABEL);
  if (!masterKey) throw new WrongCredentialsError("wrong recovery key");
  return masterKey;
}

/** A version-2 envelope of the master key under the password, with the given recovery wrap. */
async function writeEnvelope(
  masterKey: Uint8Array,
  password: string,
  params: KdfParams,
  rk: WrapText | Record<string, unknown>,
  effects: Required<KeyEffects>,
): Promise<{ envelope: string; salt: string; kdf: KdfParams; authKey: Uint8Array }> {
  const salt = effects.randomBytes(KDF_SALT_BYTES);
  const hashed = await hashPassword(password, salt, params, effects.hash);
  const { kekPw, authKey } = derivePasswordKeys(hashed);
  crypto().memzero(hashed);
  const pw = wrapKey(kekPw, masterKey, ENVELOPE_PW_V2_LABEL, effects.randomBytes);
  crypto().memzero(kekPw);
  const saltText = toBase64(salt);
  const envelope = JSON.stringify({
    v: 2,
    kdf: { alg: KDF_ALG, ops: params.ops, mem: params.mem, salt: saltText },
    pw,
    rk,
  });
  return { envelope, salt: saltText, kdf: { ops: params.ops, mem: params.mem }, authKey };
}

export async function createEnvelope(
  masterKey: Uint8Array,
  password: string,
  recoveryKey: Uint8Array,
  params: KdfParams = DEFAULT_KDF,
  effects: KeyEffects = {},
): Promise<CreatedEnvelope> {
  await initCrypto();
  checkKdfBounds(params);
  checkMasterKey(masterKey);
  const rkBytes = recoveryKeyBytes(recoveryKey);
  const use = effectsOf(effects);
  const rk = wrapKey(recoveryWrapKey(rkBytes), masterKey, ENVELOPE_RK_LABEL, use.randomBytes);
  const written = await writeEnvelope(masterKey, password, params, rk, use);
  return { ...written, rkAuth: await recoveryAuth(rkBytes) };
}

export async function openWithPassword(envelope: string, password: string, effects: KeyEffects = {}): Promise<Uint8Array> {
  await initCrypto();
  return openPasswordWrap(parseEnvelope(envelope), password, effectsOf(effects).hash);
}

/** For a `kekPw` derived beforehand, as cloud sign-in does from the parameters the server announces. */
export async function openWithPasswordKey(envelope: string, kekPw: Uint8Array): Promise<Uint8Array> {
  await initCrypto();
  const parsed = parseEnvelope(envelope);
  if (parsed.v !== 2) throw new UnsupportedFormatError("envelope is not v2");
  const wrap = decodeWrap(parsed.pw, "pw");
  if (kekPw.length !== KEY_BYTES) throw new AppError("password key must be 32 bytes");
  const masterKey = unwrapKey(kekPw, wrap, ENVELOPE_PW_V2_LABEL);
  if (!masterKey) throw new WrongCredentialsError("wrong password");
  return masterKey;
}

export async function openWithRecoveryKey(envelope: string, recoveryKey: string | Uint8Array): Promise<Uint8Array> {
  await initCrypto();
  return openRecoveryWrap(parseEnvelope(envelope), recoveryKey);
}

/**
 * A new version-2 envelope of the same master key under a new password. The
 * recovery wrap is carried over as stored, so the recovery key the user wrote
 * down keeps working. Without explicit parameters, each is the larger of the
 * default and the old envelope's: a re-wrap never weakens the hash.
 */
export async function rewrapEnvelope(
  envelope: string,
  credential: EnvelopeCredential,
  newPassword: string,
  params?: KdfParams,
  effects: KeyEffects = {},
): Promise<RewrappedEnvelope> {
  await initCrypto();
  if (params) checkKdfBounds(params);
  const use = effectsOf(effects);
  const parsed = parseEnvelope(envelope);
  const masterKey =
    "password" in credential
      ? await openPasswordWrap(parsed, credential.password, use.hash)
      : openRecoveryWrap(parsed, credential.recoveryKey);
  const kdf = params ?? {
    ops: Math.max(DEFAULT_KDF.ops, parsed.kdf.ops),
    mem: Math.max(DEFAULT_KDF.mem, parsed.kdf.mem),
  };
  const written = await writeEnvelope(masterKey, newPassword, kdf, parsed.rk, use);
  return { masterKey, ...written };
}

/**
 * `kekPw` and `authKey` for a password with a salt and parameters from
 * elsewhere (a server's announcement). Parameters weaker than `minimum` are
 * refused before anything is hashed.
 */
export async function passwordKeys(
  password: string,
  salt: string,
  params: KdfParams,
  minimum: KdfParams = DEFAULT_KDF,
  effects: KeyEffects = {},
): Promise<PasswordKeys> {
  await initCrypto();
  checkKdfMinimum(params, minimum);
  const saltBytes = fromBase64(salt);
  if (!saltBytes) throw new CorruptDataError("key envelope: invalid base64 in salt");
  if (saltBytes.length !== KDF_SALT_BYTES) throw new UnsupportedFormatError("unsupported KDF salt length");
  const hashed = await hashPassword(password, saltBytes, { ops: params.ops, mem: params.mem }, effectsOf(effects).hash);
  const keys = derivePasswordKeys(hashed);
  crypto().memzero(hashed);
  return keys;
}
