import { beforeAll, describe, expect, it } from "vitest";
import { initCrypto } from "../../core/keys/sodium";
import { setLanguage } from "../i18n";
import { LockController } from "./controller";
import { LockFlag } from "./lockFlag";
import { makeVerifier } from "./pin";
import { DEFAULT_LOCK_SETTINGS, type LockSettings, SECURITY_SECRET, readLockSettings } from "./settings";
import { MemorySecrets, ManualClock, fixedRandom, quickHash } from "./testing";
import { PIN_FAILS_SECRET, readFails } from "./throttle";

let withPin: LockSettings;

beforeAll(async () => {
  await initCrypto();
  setLanguage("en");
  withPin = { ...DEFAULT_LOCK_SETTINGS, pin: await makeVerifier("2468", { hash: quickHash, random: fixedRandom }) };
});

async function setUp(settings: LockSettings, flushAll: () => Promise<void> = async () => undefined) {
  const secrets = new MemorySecrets();
  const clock = new ManualClock();
  const flag = new LockFlag(null);
  const lock = new LockController(settings, {
    secrets,
    flag,
    flushAll,
    now: () => clock.mono,
    setTimer: clock.setTimer,
    hash: quickHash,
    random: fixedRandom,
  });
  await lock.arm();
  const stored = () => readLockSettings(secrets.values.get(SECURITY_SECRET) ?? null);
  const fails = () => readFails(secrets.values.get(PIN_FAILS_SECRET) ?? null);
  return { lock, secrets, clock, flag, stored, fails };
}

const settle = () => new Promise((done) => setTimeout(done, 0));

describe("the lock's states", () => {
  it("starts locked with a PIN, and only the right PIN lets the application be built", async () => {
    const { lock, flag } = await setUp(withPin);
    expect(flag.locked).toBe(true);
    expect(lock.everUnlocked).toBe(false);
    expect(await lock.unlock("1357")).toBe("wrong");
    expect(flag.locked).toBe(true);
    expect(await lock.unlock("2468")).toBe("ok");
    expect(flag.locked).toBe(false);
    expect(lock.everUnlocked).toBe(true);
  });

  it("does nothing on lock now without a PIN or when already locked", async () => {
    const off = await setUp(DEFAULT_LOCK_SETTINGS);
    expect(off.lock.lockNow()).toBe(false);
    expect(off.flag.locked).toBe(false);
    const on = await setUp(withPin);
    expect(on.lock.lockNow()).toBe(false);
    await on.lock.unlock("2468");
    expect(on.lock.lockNow()).toBe(true);
    expect(on.flag.locked).toBe(true);
  });

  it("locks first and then writes pending edits, trying six times five seconds apart", async () => {
    let tries = 0;
    const { lock, clock, flag } = await setUp(withPin, async () => {
      expect(flag.locked).toBe(true);
      tries += 1;
      throw new Error("disk full");
    });
    await lock.unlock("2468");
    lock.lockNow();
    for (let i = 0; i < 6; i++) {
      await settle();
      clock.advance(5_000);
    }
    await lock.flushed;
    expect(tries).toBe(6);
  });
});

describe("the automatic rules through the lock", () => {
  it("lock after idleness while a PIN is set and the window unlocked, and stop with the PIN", async () => {
    const clock = new ManualClock();
    const doc = Object.assign(new EventTarget(), { hasFocus: () => true, visibilityState: "visible" });
    const flag = new LockFlag(null);
    const lock = new LockController(withPin, {
      secrets: new MemorySecrets(),
      flag,
      flushAll: async () => undefined,
      now: () => clock.mono,
      setTimer: clock.setTimer,
      hash: quickHash,
      random: fixedRandom,
      autoLockEnv: {
        window: new EventTarget(),
        document: doc,
        wallNow: () => clock.wall,
        monoNow: () => clock.mono,
        setTimer: clock.setTimer,
        clearTimer: clock.clearTimer,
        fileDialogsOpen: () => 0,
      },
    });
    await lock.arm();
    // Locked at start: no rule runs until the first unlock.
    clock.advance(120_000);
    await lock.unlock("2468");
    clock.advance(55_000);
    expect(flag.locked).toBe(false);
    clock.advance(5_000);
    expect(flag.locked).toBe(true);

    await lock.unlock("2468");
    await lock.removePin("2468");
    clock.advance(3_600_000);
    expect(flag.locked).toBe(false);
  });
});

describe("setting, changing and removing the PIN", () => {
  it.each([
    ["123", "123", "Use 4 to 8 digits"],
    ["123456789", "123456789", "Use 4 to 8 digits"],
    ["12a4", "12a4", "Use 4 to 8 digits"],
    ["1234", "4321", "PINs don’t match, try again"],
  ])("refuses %j repeated as %j: %s", async (pin, repeat, message) => {
    const { lock, stored } = await setUp(DEFAULT_LOCK_SETTINGS);
    await expect(lock.setPin(pin, repeat)).rejects.toThrow(message);
    expect(stored().pin).toBeNull();
  });

  it("stores a fresh verifier, keeping the other members, without locking or touching the count", async () => {
    const { lock, secrets, stored, flag, fails } = await setUp({ ...DEFAULT_LOCK_SETTINGS, newer: { x: 1 } });
    secrets.values.set(PIN_FAILS_SECRET, JSON.stringify({ fails: 3 }));
    await lock.setPin("97531", "97531");
    const saved = stored();
    expect(saved.pin).toMatchObject({ ops: 2, mem: 33_554_432, len: 5 });
    expect(saved.newer).toEqual({ x: 1 });
    expect(secrets.values.get(SECURITY_SECRET)).not.toContain("97531");
    expect(flag.locked).toBe(false);
    expect(fails()).toBe(3);
  });

  it("counts a wrong current PIN like one on the lock screen, and says when a wait began", async () => {
    const { lock, fails, stored } = await setUp(withPin);
    await lock.unlock("2468");
    for (let i = 1; i <= 4; i++) await expect(lock.removePin("0000")).rejects.toThrow("Wrong PIN");
    await expect(lock.removePin("0000")).rejects.toThrow("Too many attempts");
    expect(fails()).toBe(5);
    await expect(lock.changePin("2468", "1111", "1111")).rejects.toThrow("Wait 30 s");
    expect(stored().pin).toBeNull();
  });

  it("changes and removes with the right current PIN, resetting the count", async () => {
    const { lock, secrets, fails, stored } = await setUp(withPin);
    await lock.unlock("2468");
    secrets.values.set(PIN_FAILS_SECRET, JSON.stringify({ fails: 2 }));
    await lock.changePin("2468", "1357", "1357");
    expect(fails()).toBe(0);
    expect(await lock.verifyPin("1357")).toBe("ok");
    await lock.removePin("1357");
    expect(stored().pin).toBeNull();
    expect(lock.lockNow()).toBe(false);
  });

  it("tells a failed write of the settings in the form", async () => {
    const { lock, secrets } = await setUp(DEFAULT_LOCK_SETTINGS);
    secrets.failWrites = true;
    await expect(lock.setPin("1234", "1234")).rejects.toThrow("Could not save the lock settings: keychain: read-only");
    expect(lock.settings.pin).toBeNull();
  });
});
