import { describe, expect, it, vi } from "vitest";
import { AppError, CorruptDataError, InvalidRecoveryKeyError, UnsupportedFormatError, WrongCredentialsError } from "../errors";
import {
  type KeyEffects,
  createEnvelope,
  openWithPassword,
  openWithPasswordKey,
  openWithRecoveryKey,
  passwordKeys,
  rewrapEnvelope,
} from "./envelope";
import { DEFAULT_KDF, type KdfParams } from "./kdfParams";
import { type PasswordHash, type PasswordHashRequest, hashOnPageThread } from "./passwordHash";
import { crypto, initCrypto } from "./sodium";

const SMALL: KdfParams = { ops: 1, mem: 8192 };
const MASTER_KEY = Uint8Array.from({ length: 32 }, (_, i) => i);
const RECOVERY_KEY = Uint8Array.from({ length: 32 }, (_, i) => 200 - i);
const RECOVERY_TEXT = "ZDD4-NROE-YPBM-DQF7-X263-ZO52-XG4L-PNVV-WSZ3-FMNQ-V6XK-3LFL-VKUQ";
const PASSWORD = "correct horse";

// Written by this program (version 2) and by the earlier format (version 1),
// both for PASSWORD, MASTER_KEY and RECOVERY_KEY. Devices of one account open
// each other's envelopes, so these must open for as long as the format lives.
const V2 =
  '{"v":2,"kdf":{"alg":"argon2id13","ops":1,"mem":8192,"salt":"J0r9/zXnv5jSiou7mKUE2A=="},' +
  '"pw":{"nonce":"dTphr4stxM0gZadOHOEwiHDbxLWL2CNo","ct":"zzNn15uL+WPrTYIHVQ+0+1F9APDyFG1/47o6vXgbEIEy0PHGmzlBPWNs8LNeD1Cx"},' +
  '"rk":{"nonce":"PaE9H1fPWN3uuuiMkmecLIjceSQj6XGz","ct":"qOgtM/PB2kjefpqaPJQArUUyakoDowAEH7251wXI8IpV91F1tInCZBJHSQALxcKQ"}}';
const V2_AUTH_KEY = "9AbErh0kAFORtWCKTUOdLCM1Osd6bI8akv3Ihc3VZd8=";
const V1 =
  '{"v":1,"kdf":{"alg":"argon2id13","ops":1,"mem":8192,"salt":"UyH8AcKYIAY6clCPxjklHQ=="},' +
  '"pw":{"nonce":"dFazo+WNjSbdNrx11VuIY6hdNHL0oB8C","ct":"11awsv2t/CenWoig8vXimYrDpZ0uAlRnLmc++FZVeNwf0A4K5ij6ImH303xel9Qj"},' +
  '"rk":{"nonce":"o/wqPN7AyDz1NwHwVVBgnKPKO1D14eEU","ct":"uXC4mHsjtGy2YkNgWg9kJsmO6//uqe15vFO2KeSkfdlhUfqbppVxyWROFs1SBGs7"}}';

// The tables below are built with libsodium while the tests are collected.
await initCrypto();

function b64(bytes: Uint8Array): string {
  return crypto().to_base64(bytes, crypto().base64_variants.ORIGINAL);
}

/** Reproducible "random" bytes: each draw from the next seed. */
function seeded(seed: number): (length: number) => Uint8Array {
  let next = seed;
  return (length) => crypto().randombytes_buf_deterministic(length, new Uint8Array(32).fill(next++ & 255));
}

/** The real hash, counted. */
function countedHash(): PasswordHash & { calls: KdfParams[] } {
  const calls: KdfParams[] = [];
  const hash = (async (request: PasswordHashRequest) => {
    calls.push({ ops: request.ops, mem: request.mem });
    return hashOnPageThread(request);
  }) as unknown as PasswordHash & { calls: KdfParams[] };
  hash.calls = calls;
  return hash;
}

/** A stand-in for Argon2id where only the choice of parameters matters. */
function quickHash(): PasswordHash & { calls: KdfParams[] } {
  const calls: KdfParams[] = [];
  const hash = (async (request: PasswordHashRequest) => {
    calls.push({ ops: request.ops, mem: request.mem });
    const input = new Uint8Array([...request.password, ...request.salt, request.ops, ...new TextEncoder().encode(String(request.mem))]);
    return crypto().crypto_generichash(request.len, input, null);
  }) as unknown as PasswordHash & { calls: KdfParams[] };
  hash.calls = calls;
  return hash;
}

async function expectFailure(promise: Promise<unknown>, kind: typeof AppError, message: string): Promise<void> {
  const error = await promise.then(
    () => null,
    (e: unknown) => e,
  );
  expect(error).toBeInstanceOf(kind);
  expect((error as Error).message).toBe(message);
}

// Argon2id at 64 MiB: allow for a busy machine.
describe("an envelope made with the default parameters", { timeout: 30_000 }, () => {
  it("has the version-2 members in order and the lengths peers expect", async () => {
    const made = await createEnvelope(MASTER_KEY, PASSWORD, RECOVERY_KEY);
    const json = JSON.parse(made.envelope);
    expect(Object.keys(json)).toEqual(["v", "kdf", "pw", "rk"]);
    expect(Object.keys(json.kdf)).toEqual(["alg", "ops", "mem", "salt"]);
    expect(json).toMatchObject({ v: 2, kdf: { alg: "argon2id13", ops: 3, mem: 67108864, salt: made.salt } });
    expect(made.kdf).toEqual({ ops: 3, mem: 67108864 });
    expect(made.salt).toHaveLength(24);
    for (const wrap of [json.pw, json.rk]) {
      expect(Object.keys(wrap)).toEqual(["nonce", "ct"]);
      expect(wrap.nonce).toHaveLength(32);
      expect(wrap.ct).toHaveLength(64);
    }
    expect(made.authKey).toHaveLength(32);
    expect(made.rkAuth).toHaveLength(32);
  });

  it("opens with the password and the recovery key, refuses another password, and agrees with sign-in's keys", async () => {
    const made = await createEnvelope(MASTER_KEY, PASSWORD, RECOVERY_KEY);
    expect(await openWithPassword(made.envelope, PASSWORD)).toEqual(MASTER_KEY);
    expect(await openWithRecoveryKey(made.envelope, RECOVERY_KEY)).toEqual(MASTER_KEY);
    await expectFailure(openWithPassword(made.envelope, "correct horsf"), WrongCredentialsError, "wrong password");
    // Sign-in derives the keys from the salt and parameters the server announces.
    const keys = await passwordKeys(PASSWORD, made.salt, made.kdf);
    expect(keys.authKey).toEqual(made.authKey);
    expect(await openWithPasswordKey(made.envelope, keys.kekPw)).toEqual(MASTER_KEY);
  });
});

describe("stored envelopes", () => {
  it.each([
    ["version 2", V2],
    ["version 1", V1],
  ])("of %s open with the password and with the recovery key text", async (_, envelope) => {
    expect(await openWithPassword(envelope, PASSWORD)).toEqual(MASTER_KEY);
    expect(await openWithRecoveryKey(envelope, RECOVERY_TEXT.toLowerCase())).toEqual(MASTER_KEY);
  });

  it("of version 2 open with the password key that passwordKeys derives", async () => {
    const keys = await passwordKeys(PASSWORD, JSON.parse(V2).kdf.salt, SMALL, SMALL);
    expect(b64(keys.authKey)).toBe(V2_AUTH_KEY);
    expect(await openWithPasswordKey(V2, keys.kekPw)).toEqual(MASTER_KEY);
    await expectFailure(openWithPasswordKey(V2, keys.authKey), WrongCredentialsError, "wrong password");
  });

  it("of version 1 cannot be opened with a password key", async () => {
    const keys = await passwordKeys(PASSWORD, JSON.parse(V1).kdf.salt, SMALL, SMALL);
    await expectFailure(openWithPasswordKey(V1, keys.kekPw), UnsupportedFormatError, "envelope is not v2");
  });

  it("refuse a wrong recovery key, and recovery key text that is not one", async () => {
    await expectFailure(openWithRecoveryKey(V2, new Uint8Array(32).fill(7)), WrongCredentialsError, "wrong recovery key");
    await expectFailure(openWithRecoveryKey(V2, RECOVERY_TEXT.slice(1)), InvalidRecoveryKeyError, "invalid recovery key format");
  });
});

describe("passwords", () => {
  it.each([
    ["a decomposed accent opens a composed one", "caf\u00e9 \u00c5ngstr\u00f6m", "cafe\u0301 A\u030angstro\u0308m"],
    ["a compatibility ligature opens its letters", "\ufb01ne", "fine"],
    ["an unpaired surrogate opens U+FFFD", "pass\ud800word", "pass\ufffdword"],
  ])("are normalised: %s", async (_, made, typed) => {
    const { envelope } = await createEnvelope(MASTER_KEY, made, RECOVERY_KEY, SMALL);
    expect(await openWithPassword(envelope, typed)).toEqual(MASTER_KEY);
  });
});

describe("damaged and unsupported envelopes", () => {
  const base = JSON.parse(V2);
  const edit = (change: (json: typeof base) => void): string => {
    const json = structuredClone(base);
    change(json);
    return JSON.stringify(json);
  };
  const bytes = (n: number) => b64(new Uint8Array(n));

  const cases: [string, string, typeof AppError, string][] = [
    ["text that is not JSON", "{", CorruptDataError, "key envelope is not valid JSON"],
    ["an array", "[]", CorruptDataError, "malformed key envelope"],
    ["null", "null", CorruptDataError, "malformed key envelope"],
    ["version 3", edit((j) => (j.v = 3)), UnsupportedFormatError, "unsupported key envelope version: 3"],
    ["no version", edit((j) => delete j.v), UnsupportedFormatError, "unsupported key envelope version: undefined"],
    ["version as text", edit((j) => (j.v = "2")), UnsupportedFormatError, 'unsupported key envelope version: "2"'],
    ["no kdf", edit((j) => delete j.kdf), UnsupportedFormatError, "unsupported or malformed key envelope"],
    ["another algorithm", edit((j) => (j.kdf.alg = "argon2i13")), UnsupportedFormatError, "unsupported or malformed key envelope"],
    ["ops as text", edit((j) => (j.kdf.ops = "1")), UnsupportedFormatError, "unsupported or malformed key envelope"],
    ["a salt that is not text", edit((j) => (j.kdf.salt = 5)), UnsupportedFormatError, "unsupported or malformed key envelope"],
    ["pw without a nonce", edit((j) => delete j.pw.nonce), UnsupportedFormatError, "unsupported or malformed key envelope"],
    ["rk with a numeric ct", edit((j) => (j.rk.ct = 1)), UnsupportedFormatError, "unsupported or malformed key envelope"],
    ["ops 17", edit((j) => (j.kdf.ops = 17)), UnsupportedFormatError, "unsupported KDF parameters"],
    ["ops 0", edit((j) => (j.kdf.ops = 0)), UnsupportedFormatError, "unsupported KDF parameters"],
    ["fractional ops", edit((j) => (j.kdf.ops = 1.5)), UnsupportedFormatError, "unsupported KDF parameters"],
    ["mem below 8 KiB", edit((j) => (j.kdf.mem = 8191)), UnsupportedFormatError, "unsupported KDF parameters"],
    ["mem above 1 GiB", edit((j) => (j.kdf.mem = 2 ** 30 + 1024)), UnsupportedFormatError, "unsupported KDF parameters"],
    ["a salt that is not Base64", edit((j) => (j.kdf.salt = "J0r9/zXnv5jSiou7mKUE2A")), CorruptDataError, "key envelope: invalid base64 in kdf.salt"],
    ["a 15-byte salt", edit((j) => (j.kdf.salt = bytes(15))), UnsupportedFormatError, "unsupported KDF salt length"],
    ["a pw.ct that is not Base64", edit((j) => (j.pw.ct = "@@@@")), CorruptDataError, "key envelope: invalid base64 in pw.ct"],
    ["both pw members not Base64", edit((j) => ((j.pw.ct = "@"), (j.pw.nonce = "@"))), CorruptDataError, "key envelope: invalid base64 in pw.ct"],
    ["a pw.nonce that is not Base64", edit((j) => (j.pw.nonce = "@@@@")), CorruptDataError, "key envelope: invalid base64 in pw.nonce"],
    ["a 23-byte pw nonce", edit((j) => (j.pw.nonce = bytes(23))), CorruptDataError, "key envelope: malformed pw"],
    ["a 15-byte pw ct", edit((j) => (j.pw.ct = bytes(15))), CorruptDataError, "key envelope: malformed pw"],
  ];

  it.each(cases)("are refused before any hashing: %s", async (_, envelope, kind, message) => {
    const hash = countedHash();
    await expectFailure(openWithPassword(envelope, PASSWORD, { hash }), kind, message);
    await expectFailure(rewrapEnvelope(envelope, { password: PASSWORD }, "new", SMALL, { hash }), kind, message);
    expect(hash.calls).toEqual([]);
  });

  it.each([
    ["a rk.nonce that is not Base64", edit((j) => (j.rk.nonce = "@@@@")), "key envelope: invalid base64 in rk.nonce"],
    ["a 25-byte rk nonce", edit((j) => (j.rk.nonce = bytes(25))), "key envelope: malformed rk"],
    ["an empty rk ct", edit((j) => (j.rk.ct = "")), "key envelope: malformed rk"],
  ])("are refused when the recovery wrap is opened: %s", async (_, envelope, message) => {
    await expectFailure(openWithRecoveryKey(envelope, RECOVERY_KEY), CorruptDataError, message);
    // The password wrap is intact and still opens.
    expect(await openWithPassword(envelope, PASSWORD)).toEqual(MASTER_KEY);
  });

  it("tell a wrap that opens to something other than a master key from a wrong password", async () => {
    const sodium = crypto();
    const keys = await passwordKeys(PASSWORD, base.kdf.salt, SMALL, SMALL);
    const nonce = new Uint8Array(24);
    const ct = sodium.crypto_aead_xchacha20poly1305_ietf_encrypt(new Uint8Array(16), "inkwarden/envelope/password-wrap/v2", null, nonce, keys.kekPw);
    const envelope = edit((j) => (j.pw = { nonce: b64(nonce), ct: b64(ct) }));
    await expectFailure(openWithPassword(envelope, PASSWORD), CorruptDataError, "master key must be 32 bytes");
  });
});

describe("rewrapEnvelope", () => {
  it.each([
    ["a version 2 envelope with the password", V2, { password: PASSWORD }],
    ["a version 1 envelope with the password", V1, { password: PASSWORD }],
    ["a version 2 envelope with the recovery key", V2, { recoveryKey: RECOVERY_TEXT }],
  ] as const)("re-wraps %s, keeping the recovery wrap byte for byte", async (_, old, credential) => {
    const result = await rewrapEnvelope(old, credential, "battery staple", SMALL, { randomBytes: seeded(40) });
    const before = JSON.parse(old);
    const after = JSON.parse(result.envelope);
    expect(result.masterKey).toEqual(MASTER_KEY);
    expect(after.v).toBe(2);
    expect(result.envelope).toContain(`"rk":${JSON.stringify(before.rk)}`);
    expect(after.kdf.salt).toBe(result.salt);
    expect(after.kdf.salt).not.toBe(before.kdf.salt);
    expect(after.pw).not.toEqual(before.pw);
    expect(await openWithPassword(result.envelope, "battery staple")).toEqual(MASTER_KEY);
    expect(await openWithRecoveryKey(result.envelope, RECOVERY_KEY)).toEqual(MASTER_KEY);
    await expectFailure(openWithPassword(result.envelope, PASSWORD), WrongCredentialsError, "wrong password");
    expect(result.authKey).toEqual((await passwordKeys("battery staple", result.salt, SMALL, SMALL)).authKey);
  });

  it.each([
    ["weaker old parameters are raised to the default", { ops: 1, mem: 8192 }, undefined, DEFAULT_KDF],
    ["stronger old parameters are kept", { ops: 4, mem: 134217728 }, undefined, { ops: 4, mem: 134217728 }],
    ["each parameter is raised on its own", { ops: 5, mem: 8192 }, undefined, { ops: 5, mem: 67108864 }],
    ["given parameters are used as they are", { ops: 4, mem: 134217728 }, { ops: 2, mem: 16384 }, { ops: 2, mem: 16384 }],
  ])("chooses the parameters: %s", async (_, oldParams, given, expected) => {
    const hash = quickHash();
    const effects: KeyEffects = { hash, randomBytes: seeded(1) };
    const { envelope } = await createEnvelope(MASTER_KEY, PASSWORD, RECOVERY_KEY, oldParams, effects);
    const result = await rewrapEnvelope(envelope, { password: PASSWORD }, "new", given, effects);
    expect(result.kdf).toEqual(expected);
    expect(JSON.parse(result.envelope).kdf).toMatchObject(expected);
    expect(hash.calls).toEqual([oldParams, oldParams, expected]);
  });

  it("refuses parameters out of bounds before opening, and a wrong credential", async () => {
    const hash = countedHash();
    await expectFailure(rewrapEnvelope(V2, { password: PASSWORD }, "new", { ops: 17, mem: 8192 }, { hash }), UnsupportedFormatError, "unsupported KDF parameters");
    expect(hash.calls).toEqual([]);
    await expectFailure(rewrapEnvelope(V2, { password: "nope" }, "new", SMALL), WrongCredentialsError, "wrong password");
    await expectFailure(rewrapEnvelope(V2, { recoveryKey: new Uint8Array(32) }, "new", SMALL), WrongCredentialsError, "wrong recovery key");
  });
});

describe("createEnvelope", () => {
  it("is reproducible given the random source, and fresh otherwise", async () => {
    const one = await createEnvelope(MASTER_KEY, PASSWORD, RECOVERY_KEY, SMALL, { randomBytes: seeded(3) });
    const two = await createEnvelope(MASTER_KEY, PASSWORD, RECOVERY_KEY, SMALL, { randomBytes: seeded(3) });
    const three = await createEnvelope(MASTER_KEY, PASSWORD, RECOVERY_KEY, SMALL);
    expect(two.envelope).toBe(one.envelope);
    expect(three.salt).not.toBe(one.salt);
    expect(JSON.parse(three.envelope).rk.nonce).not.toBe(JSON.parse(one.envelope).rk.nonce);
  });

  it.each([
    ["ops 17", MASTER_KEY, RECOVERY_KEY, { ops: 17, mem: 8192 }, UnsupportedFormatError, "unsupported KDF parameters"],
    ["mem below the bound", MASTER_KEY, RECOVERY_KEY, { ops: 1, mem: 4096 }, UnsupportedFormatError, "unsupported KDF parameters"],
    ["a 31-byte master key", MASTER_KEY.slice(1), RECOVERY_KEY, SMALL, AppError, "master key must be 32 bytes"],
    ["a 16-byte recovery key", MASTER_KEY, RECOVERY_KEY.slice(16), SMALL, AppError, "recovery key must be 32 bytes"],
  ])("refuses %s before hashing", async (_, masterKey, recoveryKey, params, kind, message) => {
    const hash = countedHash();
    await expectFailure(createEnvelope(masterKey, PASSWORD, recoveryKey, params, { hash }), kind, message);
    expect(hash.calls).toEqual([]);
  });
});

describe("passwordKeys", () => {
  const salt = JSON.parse(V2).kdf.salt as string;
  const weaker = "KDF parameters are weaker than the minimum (ops>=3, mem>=67108864); refusing to send credentials";

  it.each([
    ["ops 2", salt, { ops: 2, mem: 67108864 }, UnsupportedFormatError, weaker],
    ["mem one byte short", salt, { ops: 3, mem: 67108863 }, UnsupportedFormatError, weaker],
    ["ops 17", salt, { ops: 17, mem: 67108864 }, UnsupportedFormatError, "unsupported KDF parameters"],
    ["mem of 2 GiB", salt, { ops: 3, mem: 2 ** 31 }, UnsupportedFormatError, "unsupported KDF parameters"],
    ["a salt that is not Base64", "not base64", DEFAULT_KDF, CorruptDataError, "key envelope: invalid base64 in salt"],
    ["an 8-byte salt", b64(new Uint8Array(8)), DEFAULT_KDF, UnsupportedFormatError, "unsupported KDF salt length"],
  ])("refuses %s before any hashing", async (_, saltText, params, kind, message) => {
    const hash = vi.fn(hashOnPageThread);
    await expectFailure(passwordKeys(PASSWORD, saltText, params, undefined, { hash }), kind, message);
    expect(hash).not.toHaveBeenCalled();
  });

  it("names the minimum it was given", async () => {
    await expectFailure(
      passwordKeys(PASSWORD, salt, { ops: 1, mem: 8192 }, { ops: 2, mem: 8192 }),
      UnsupportedFormatError,
      "KDF parameters are weaker than the minimum (ops>=2, mem>=8192); refusing to send credentials",
    );
  });
});
