import { describe, expect, it } from "vitest";
import { DEFAULT_PREFS, type UiPrefs } from "../app/prefs";
import { checkDue, compareVersions, offerToShow, parseVersion, readManifest, runUpdateCheck } from "./update";

const page = "https://inkwarden.invalid/download";
const manifest = (linux: unknown, schema: unknown = 1) => JSON.stringify({ schema, linux });

describe("reading the update manifest", () => {
  it("takes the platform's version and its page, normalised", () => {
    expect(readManifest(manifest({ version: "0.10.0", page: "https://INKWARDEN.invalid/dl/../download" }))).toEqual({
      version: "0.10.0",
      page,
    });
  });

  it.each([
    ["not JSON", "{schema"],
    ["an array", "[1]"],
    ["schema 2", manifest({ version: "0.3.0", page }, 2)],
    ["schema as text", manifest({ version: "0.3.0", page }, "1")],
    ["no linux entry", JSON.stringify({ schema: 1, mac: { version: "0.3.0", page } })],
    ["a linux entry that is an array", JSON.stringify({ schema: 1, linux: [{ version: "0.3.0", page }] })],
    ["a letter in the version", manifest({ version: "0.3.a", page })],
    ["a leading zero", manifest({ version: "0.03.0", page })],
    ["four numbers", manifest({ version: "0.3.0.1", page })],
    ["ten digits", manifest({ version: "1234567890.0.0", page })],
    ["a number for a version", manifest({ version: 3, page })],
    ["another host", manifest({ version: "0.3.0", page: "https://example.com/download" })],
    ["a look-alike host", manifest({ version: "0.3.0", page: "https://inkwarden.invalid.example.com/" })],
    ["http", manifest({ version: "0.3.0", page: "http://inkwarden.invalid/download" })],
    ["a port", manifest({ version: "0.3.0", page: "https://inkwarden.invalid:8443/download" })],
    ["credentials", manifest({ version: "0.3.0", page: "https://user:pw@inkwarden.invalid/download" })],
    ["a page past 512 characters", manifest({ version: "0.3.0", page: `${page}?${"a".repeat(512)}` })],
    ["a page that is no URL", manifest({ version: "0.3.0", page: "download" })],
    ["javascript", manifest({ version: "0.3.0", page: "javascript:alert(1)" })],
  ])("offers nothing for %s", (_, text) => {
    expect(readManifest(text)).toBeNull();
  });
});

describe("comparing versions", () => {
  it.each([
    ["0.10.0", "0.2.0", 1],
    ["0.2.0", "0.2.0", 0],
    ["0.1.9", "0.2.0", -1],
    ["1.0.0", "0.99.99", 1],
    ["0.2.10", "0.2.9", 1],
  ])("%s against %s", (a, b, sign) => {
    expect(Math.sign(compareVersions(parseVersion(a)!, parseVersion(b)!))).toBe(sign);
  });

  it("offers only a newer version that was not put off", () => {
    const offer = (version: string) => ({ version, page });
    expect(offerToShow(offer("0.2.0"), "0.2.0", undefined)).toBeNull();
    expect(offerToShow(offer("0.10.0"), "0.2.0", undefined)).toEqual(offer("0.10.0"));
    expect(offerToShow(offer("0.3.0"), "0.2.0", "0.3.0")).toBeNull();
    expect(offerToShow(offer("0.3.1"), "0.2.0", "0.3.0")).toEqual(offer("0.3.1"));
  });
});

describe("when the check runs", () => {
  const day = 86_400_000;
  const now = 1_767_182_400_000;
  it.each([
    [{ checkUpdates: true }, true],
    [{ checkUpdates: false }, false],
    [{ checkUpdates: true, updateCheckedAt: now - day + 1 }, false],
    [{ checkUpdates: true, updateCheckedAt: now - day }, true],
    [{ checkUpdates: true, updateCheckedAt: now + 60_000 }, true],
  ])("%j: %s", (prefs, due) => {
    expect(checkDue(prefs, now)).toBe(due);
  });

  it("records the time before asking, so two launches within a day ask once, and a failure says nothing", async () => {
    let prefs: UiPrefs = { ...DEFAULT_PREFS };
    let asked = 0;
    const steps = {
      now: () => now,
      prefs: () => prefs,
      setPrefs: (next: UiPrefs) => {
        prefs = next;
      },
      running: "0.2.0",
      checkLatest: async () => {
        asked += 1;
        expect(prefs.updateCheckedAt).toBe(now);
        throw "network: could not resolve host";
      },
    };
    expect(await runUpdateCheck(steps)).toBeNull();
    expect(await runUpdateCheck({ ...steps, now: () => now + 3_600_000 })).toBeNull();
    expect(asked).toBe(1);
  });
});
