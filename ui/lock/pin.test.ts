import { beforeAll, describe, expect, it } from "vitest";
import { initCrypto } from "../../core/keys/sodium";
import { makeVerifier, pinDigits, pinMatches } from "./pin";

beforeAll(() => initCrypto());

describe("the PIN verifier", () => {
  it("is an Argon2id hash with a fresh salt that matches only its own PIN", async () => {
    const a = await makeVerifier("024680");
    const b = await makeVerifier("024680");
    expect(a).toMatchObject({ ops: 2, mem: 33_554_432, len: 6 });
    expect(a.salt).toMatch(/^[A-Za-z0-9+/]{22}==$/);
    expect(a.hash).toMatch(/^[A-Za-z0-9+/]{43}=$/);
    expect(b.salt).not.toBe(a.salt);
    expect(b.hash).not.toBe(a.hash);
    expect(await pinMatches(a, "024680")).toBe(true);
    expect(await pinMatches(a, "02468")).toBe(false);
    expect(await pinMatches(a, "024681")).toBe(false);
  });

  it("matches nothing when damaged", async () => {
    const good = await makeVerifier("1234");
    expect(await pinMatches({ ...good, salt: "***" }, "1234")).toBe(false);
    expect(await pinMatches({ ...good, hash: "" }, "1234")).toBe(false);
  });

  it.each([
    ["12ab34", "1234"],
    ["1 2-3", "123"],
    ["123456789", "12345678"],
    ["١٢٣٤", ""],
  ])("keeps the digits of %j: %j", (typed, kept) => {
    expect(pinDigits(typed)).toBe(kept);
  });
});
