import { describe, expect, it } from "vitest";
import { DEFAULT_PREFS, loadPrefs, readPrefs, savePrefs } from "./prefs";

describe("reading the stored interface preferences", () => {
  it("falls back field by field: a wrong theme, a missing switch and a too small width", () => {
    const prefs = readPrefs(JSON.stringify({ theme: "blue", sideWidth: 50, language: "ru" }));
    expect(prefs).toEqual({ ...DEFAULT_PREFS, language: "ru" });
    expect(prefs.checkUpdates).toBe(true);
    expect("sideWidth" in prefs).toBe(false);
  });

  it.each([
    { stored: { sideWidth: 500 }, side: 360 },
    { stored: { sideWidth: 800 }, side: undefined },
    { stored: { sideWidth: 100 }, side: 180 },
    { stored: { sideWidth: "250" }, side: undefined },
    { stored: { listWidth: 1040 }, list: 520 },
    { stored: { listWidth: 109 }, list: undefined },
    { stored: { listWidth: 300 }, list: 300 },
  ])("widths $stored read as side $side, list $list", ({ stored, side, list }) => {
    const prefs = readPrefs(JSON.stringify(stored));
    expect(prefs.sideWidth).toBe(side);
    expect(prefs.listWidth).toBe(list);
  });

  it.each([null, "", "not json", "[1,2]", "null", "42"])("gives the defaults for %j", (text) => {
    expect(readPrefs(text)).toEqual(DEFAULT_PREFS);
  });

  it("keeps only an explicit false for the update check, and only sound update fields", () => {
    const prefs = readPrefs(
      JSON.stringify({
        checkUpdates: false,
        updateCheckedAt: 1_767_182_400_000,
        updateDismissed: "0.3.0",
        sort: { field: "title", reverse: true },
      }),
    );
    expect(prefs).toMatchObject({
      checkUpdates: false,
      updateCheckedAt: 1_767_182_400_000,
      updateDismissed: "0.3.0",
      sort: { field: "title", reverse: true },
    });
    const odd = readPrefs(
      JSON.stringify({ checkUpdates: 0, updateCheckedAt: "soon", updateDismissed: "x".repeat(33), sort: { field: "size", reverse: 1 } }),
    );
    expect(odd).toEqual(DEFAULT_PREFS);
  });

  it("round-trips through the store, and a failing store changes nothing", async () => {
    const stored = new Map<string, string>();
    const store = { get: async (n: string) => stored.get(n) ?? null, set: async (n: string, v: string) => void stored.set(n, v) };
    const prefs = { ...DEFAULT_PREFS, theme: "dark" as const, sideWidth: 240 };
    await savePrefs(store, prefs);
    expect(await loadPrefs(store)).toEqual(prefs);

    const broken = {
      get: async () => Promise.reject(new Error("keyring: locked")),
      set: async () => Promise.reject(new Error("keyring: locked")),
    };
    await expect(savePrefs(broken, prefs)).resolves.toBeUndefined();
    expect(await loadPrefs(broken)).toEqual(DEFAULT_PREFS);
  });
});
