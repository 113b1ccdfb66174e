import { describe, expect, it } from "vitest";
import { DEFAULT_LOCK_SETTINGS, nearestAutoLock, readLockSettings } from "./settings";

const verifier = { salt: "AAAAAAAAAAAAAAAAAAAAAA==", hash: "x", ops: 2, mem: 33554432, len: 4 };

describe("reading the lock settings", () => {
  it.each([
    ["nothing stored", null],
    ["not JSON", "{pin:"],
    ["not an object", "[1]"],
    ["a verifier that cannot be checked", JSON.stringify({ pin: "1234" })],
  ])("gives no PIN for %s", (_, text) => {
    expect(readLockSettings(text)).toEqual(DEFAULT_LOCK_SETTINGS);
  });

  it("overlays the defaults with what is stored and keeps unknown members", () => {
    expect(readLockSettings(JSON.stringify({ pin: verifier, autoLockSec: 300, faceId: true }))).toEqual({
      pin: verifier,
      autoLockSec: 300,
      biometrics: false,
      blockScreenshots: false,
      faceId: true,
    });
  });

  it.each([
    [0, 0],
    [-5, 0],
    ["60", 0],
    [null, 0],
    [29, 0],
    [31, 60],
    [200, 300],
    [700, 900],
    [86_400, 900],
  ])("shows a stored time of %j as the choice %i", (stored, choice) => {
    expect(nearestAutoLock(stored)).toBe(choice);
  });
});
