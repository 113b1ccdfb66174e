import fc from "fast-check";
import { beforeAll, describe, expect, it } from "vitest";
import { AppError, InvalidRecoveryKeyError } from "../errors";
import { formatRecoveryKey, parseRecoveryKey, recoveryAuth, recoveryWrapKey } from "./recoveryKey";
import { crypto, initCrypto } from "./sodium";

// Checked against Python's base64.b32encode.
const KEY = Uint8Array.from({ length: 32 }, (_, i) => 200 - i);
const TEXT = "ZDD4-NROE-YPBM-DQF7-X263-ZO52-XG4L-PNVV-WSZ3-FMNQ-V6XK-3LFL-VKUQ";

beforeAll(() => initCrypto());

describe("recovery key text", () => {
  it("is RFC 4648 Base32 in 13 groups of 4 and reads back to the same bytes", () => {
    expect(formatRecoveryKey(KEY)).toBe(TEXT);
    expect(TEXT).toHaveLength(64);
    expect(parseRecoveryKey(TEXT)).toEqual(KEY);
    expect(formatRecoveryKey(new Uint8Array(32).fill(255))).toBe(`${"7777-".repeat(12)}777Q`);
  });

  it("round-trips every 32-byte key", () => {
    fc.assert(
      fc.property(fc.uint8Array({ minLength: 32, maxLength: 32 }), (key) => {
        expect(parseRecoveryKey(formatRecoveryKey(key))).toEqual(key);
      }),
      { seed: 8, numRuns: 200 },
    );
  });

  it.each([
    ["lower case", TEXT.toLowerCase()],
    ["spaces instead of dashes", TEXT.replaceAll("-", " ")],
    ["no separators", TEXT.replaceAll("-", "")],
    ["line breaks, tabs and doubled dashes", ` ${TEXT.slice(0, 29)}\n\t${TEXT.slice(29).replaceAll("-", "--")} `],
  ])("is accepted with %s", (_, typed) => {
    expect(parseRecoveryKey(typed)).toEqual(KEY);
  });

  it.each([
    ["51 characters", TEXT.slice(0, -1)],
    ["53 characters", `${TEXT}A`],
    ["the digit 1", `1${TEXT.slice(1)}`],
    ["the digit 8", `${TEXT.slice(0, 30)}8${TEXT.slice(31)}`],
    ["the digit 0", `0${TEXT.slice(1)}`],
    ["padding", `${TEXT.slice(0, -1)}=`],
    ["non-zero trailing bits", `${TEXT.slice(0, -1)}R`],
    ["nothing", ""],
  ])("is refused with %s", (_, typed) => {
    expect(() => parseRecoveryKey(typed)).toThrow(new InvalidRecoveryKeyError("invalid recovery key format"));
    expect(() => parseRecoveryKey(typed)).toThrow(InvalidRecoveryKeyError);
  });

  it("is only made from 32 bytes", () => {
    expect(() => formatRecoveryKey(new Uint8Array(31))).toThrow(new AppError("recovery key must be 32 bytes"));
  });
});

describe("recoveryAuth", () => {
  it("is the same for the text and the bytes, and differs from the wrapping key", async () => {
    const fromText = await recoveryAuth(TEXT.toLowerCase());
    expect(fromText).toEqual(await recoveryAuth(KEY));
    expect(crypto().to_base64(fromText, crypto().base64_variants.ORIGINAL)).toBe(
      "hbdG9NNz3SzFH98Kyg82kuwtn3cucQshi8LKiISjrLk=",
    );
    expect(recoveryWrapKey(KEY)).not.toEqual(fromText);
  });

  it("refuses text that is not a recovery key", async () => {
    await expect(recoveryAuth("ABCD-EFGH")).rejects.toThrow(InvalidRecoveryKeyError);
  });
});
