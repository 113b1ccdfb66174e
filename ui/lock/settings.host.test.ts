// The lock settings and the interface preferences through the real secret
// commands of the test host.
import { beforeEach, describe, expect, it } from "vitest";
import { initCrypto } from "../../core/keys/sodium";
import { DEFAULT_PREFS, loadPrefs, savePrefs } from "../app/prefs";
import { useFileHost } from "../testing/fileHost";
import { makeVerifier, pinMatches } from "./pin";
import { DEFAULT_LOCK_SETTINGS, SECURITY_SECRET, loadLockSettings, saveLockSettings } from "./settings";

const host = useFileHost();

beforeEach(async () => {
  await initCrypto();
  await host.platform.secrets.delete(SECURITY_SECRET);
  await host.platform.secrets.delete("iw.uiPrefs.v1");
});

describe("settings kept in the secret store", () => {
  it("read the defaults when nothing is stored", async () => {
    expect(await loadLockSettings(host.platform.secrets)).toEqual(DEFAULT_LOCK_SETTINGS);
    expect(await loadPrefs(host.platform.secrets)).toEqual(DEFAULT_PREFS);
  });

  it("come back as written: the lock with its verifier and a newer client's member, and the preferences", async () => {
    const pin = await makeVerifier("8642");
    await saveLockSettings(host.platform.secrets, { ...DEFAULT_LOCK_SETTINGS, pin, autoLockSec: 900, kept: [1] });
    const lock = await loadLockSettings(host.platform.secrets);
    expect(lock).toMatchObject({ autoLockSec: 900, kept: [1] });
    expect(await pinMatches(lock.pin!, "8642")).toBe(true);

    const prefs = { ...DEFAULT_PREFS, theme: "dark" as const, language: "ru" as const, checkUpdates: false, updateDismissed: "0.3.0" };
    await savePrefs(host.platform.secrets, prefs);
    expect(await loadPrefs(host.platform.secrets)).toEqual(prefs);
  });
});
