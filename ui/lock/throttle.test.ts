import { beforeAll, describe, expect, it } from "vitest";
import { initCrypto } from "../../core/keys/sodium";
import { makeVerifier } from "./pin";
import type { PinVerifier } from "./settings";
import { MemorySecrets, ManualClock, fixedRandom, quickHash } from "./testing";
import { PIN_FAILS_SECRET, PinThrottle, backoffMs, readFails } from "./throttle";

let verifier: PinVerifier;

beforeAll(async () => {
  await initCrypto();
  verifier = await makeVerifier("2468", { hash: quickHash, random: fixedRandom });
});

function setUp(storedFails?: number) {
  const secrets = new MemorySecrets();
  if (storedFails !== undefined) secrets.values.set(PIN_FAILS_SECRET, JSON.stringify({ fails: storedFails }));
  const clock = new ManualClock();
  const throttle = new PinThrottle({ secrets, now: () => clock.mono, hash: quickHash });
  const stored = () => readFails(secrets.values.get(PIN_FAILS_SECRET) ?? null);
  return { secrets, clock, throttle, stored };
}

describe("the back-off after wrong PINs", () => {
  it.each([
    [0, 0],
    [1, 0],
    [4, 0],
    [5, 30_000],
    [6, 60_000],
    [7, 120_000],
    [8, 240_000],
    [11, 1_920_000],
    [12, 3_600_000],
    [40, 3_600_000],
  ])("after %i wrong PINs waits %i ms", (fails, wait) => {
    expect(backoffMs(fails)).toBe(wait);
  });

  it.each([
    [null, 0],
    ["not json", 0],
    ['{"fails":3}', 3],
    ['{"fails":2.5}', 0],
    ['{"fails":-1}', 0],
    ['{"fails":"4"}', 0],
    ["null", 0],
  ])("reads the stored count %j as %i", (text, fails) => {
    expect(readFails(text)).toBe(fails);
  });
});

describe("the PIN throttle", () => {
  it("refuses every attempt before it is armed, without hashing or counting", async () => {
    const { throttle, stored } = setUp();
    expect(throttle.remainingMs()).toBe(Number.POSITIVE_INFINITY);
    expect(throttle.waitSec()).toBe(1);
    expect(await throttle.attempt(verifier, "2468")).toBe("wait");
    expect(stored()).toBe(0);
  });

  it("lets four wrong PINs through freely, then makes the fifth wait 30 s, counted down", async () => {
    const { throttle, clock, stored } = setUp();
    await throttle.arm();
    for (let i = 1; i <= 4; i++) {
      expect(await throttle.attempt(verifier, "1111")).toBe("wrong");
      expect(throttle.remainingMs()).toBe(0);
    }
    expect(await throttle.attempt(verifier, "1111")).toBe("wrong");
    expect(stored()).toBe(5);
    expect(throttle.waitSec()).toBe(30);
    clock.advance(29_001);
    expect(throttle.waitSec()).toBe(1);
    expect(await throttle.attempt(verifier, "2468")).toBe("wait");
    clock.advance(999);
    expect(await throttle.attempt(verifier, "1111")).toBe("wrong");
    expect(throttle.waitSec()).toBe(60);
  });

  it("resets the count on the right PIN, so the next wrong one has no wait", async () => {
    const { throttle, clock, stored } = setUp(7);
    await throttle.arm();
    expect(throttle.waitSec()).toBe(120);
    clock.advance(120_000);
    expect(await throttle.attempt(verifier, "2468")).toBe("ok");
    expect(stored()).toBe(0);
    expect(await throttle.attempt(verifier, "1111")).toBe("wrong");
    expect(throttle.remainingMs()).toBe(0);
    expect(stored()).toBe(1);
  });

  it("imposes a stored count's full wait again at every arming, as after a restart", async () => {
    const { throttle, clock } = setUp(6);
    await throttle.arm();
    expect(throttle.waitSec()).toBe(60);
    clock.advance(50_000);
    await throttle.arm();
    expect(throttle.waitSec()).toBe(60);
  });

  it("takes a count it cannot read or store as five: never unthrottled", async () => {
    const unreadable = setUp();
    unreadable.secrets.failReads = true;
    await unreadable.throttle.arm();
    expect(unreadable.throttle.waitSec()).toBe(30);

    const unwritable = setUp();
    await unwritable.throttle.arm();
    unwritable.secrets.failWrites = true;
    expect(await unwritable.throttle.attempt(verifier, "1111")).toBe("wrong");
    expect(unwritable.throttle.waitSec()).toBe(30);
  });
});
