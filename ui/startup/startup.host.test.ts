// Start-up against the real host commands.
import { beforeEach, describe, expect, it } from "vitest";
import { AppError } from "../../core/errors";
import { deriveKeySet, toBase64 } from "../../core/keys/keySet";
import { ALL_SECRET_NAMES, SECRET_NAMES } from "../../core/keys/secretNames";
import { initCrypto } from "../../core/keys/sodium";
import { schemaVersion } from "../../core/store/schema";
import { currentLanguage, setLanguage } from "../i18n/language";
import { useFileHost } from "../testing/fileHost";
import type { Platform } from "../platform/types";
import { eraseLocalData, runStartup } from "./startup";

const host = useFileHost();

beforeEach(async () => {
  await host.freshDatabase();
  for (const name of ALL_SECRET_NAMES.slice(1)) await host.platform.secrets.delete(name);
});

function withBoot(boot: Platform["boot"]): Platform {
  return { ...host.platform, boot };
}

describe("start-up", () => {
  it("takes a first start to ready with the schema made and a new master key", async () => {
    const state = await runStartup({ platform: host.platform });
    if (state.status !== "ready") throw new Error(`not ready: ${JSON.stringify(state)}`);
    expect(await schemaVersion(host.platform.driver)).toBe(6);
    const stored = await host.platform.secrets.get(SECRET_NAMES.masterKey);
    expect(stored).toBe(toBase64(state.services.repo.keys.mk));
    expect(state.services.info.cipherVersion).not.toBe("");

    const again = await runStartup({ platform: host.platform });
    expect(again.status === "ready" && toBase64(again.services.repo.keys.mk)).toBe(stored);
  });

  it.each([
    ["key_missing", true],
    ["open: disk I/O error", false],
  ])("ends a boot failure of %j in the error state", async (text, keyMissing) => {
    const state = await runStartup({ platform: withBoot(() => Promise.reject(new AppError(text))) });
    expect(state).toEqual({ status: "error", message: text, keyMissing });
  });

  it("stops with the newer-schema message for a database of a later version", async () => {
    await host.platform.driver.execute("PRAGMA user_version = 7");
    const state = await runStartup({ platform: host.platform });
    expect(state).toEqual({ status: "error", message: "database schema v7 is newer than this app (v6)", keyMissing: false });
  });

  it("finishes a master key switch left unfinished before it is ready", async () => {
    await initCrypto();
    const first = await runStartup({ platform: host.platform });
    if (first.status !== "ready") throw new Error("first start failed");
    const attachment = await first.services.repo.addAttachment(Uint8Array.of(1, 2, 3), "x", "");
    const next = deriveKeySet(new Uint8Array(32).fill(9));
    await host.platform.secrets.set(SECRET_NAMES.masterKeyNext, toBase64(next.mk));

    const second = await runStartup({ platform: host.platform });
    if (second.status !== "ready") throw new Error(`not ready: ${JSON.stringify(second)}`);
    expect(second.services.repo.keys.mk).toEqual(next.mk);
    expect(await host.platform.secrets.get(SECRET_NAMES.masterKey)).toBe(toBase64(next.mk));
    expect(await host.platform.secrets.get(SECRET_NAMES.masterKeyNext)).toBeNull();
    expect((await second.services.repo.getAttachmentData(attachment.id))!.data).toEqual(Uint8Array.of(1, 2, 3));
  });

  it("cleans up the trash once when no sync runs", async () => {
    const clock = { now: 1_700_000_000_000 };
    const first = await runStartup({ platform: host.platform, now: () => clock.now });
    if (first.status !== "ready") throw new Error("first start failed");
    const note = await first.services.repo.createNote({ title: "old" });
    await first.services.repo.moveToTrash(note.id);
    clock.now += 2_592_000_000 + 1;
    await runStartup({ platform: host.platform, now: () => clock.now });
    expect(await first.services.repo.get(note.id)).toBeNull();
  });

  it.each([
    ['{"language":"ru"}', "en", "ru", "ru"],
    ['{"language":"en"}', "ru", "en", "en"],
    ['{"language":"system"}', "ru", "system", "ru"],
    ["not json", "ru", "system", "ru"],
    [null, "en", "system", "en"],
  ])("with the preferences %j and the system language %s reads %s, speaks %s, and so does the menu", async (prefs, system, setting, lang) => {
    setLanguage(lang === "ru" ? "en" : "ru");
    if (prefs !== null) await host.platform.secrets.set(SECRET_NAMES.uiPrefs, prefs);
    const menu: string[] = [];
    const platform: Platform = {
      ...host.platform,
      boot: async () => ({ ...(await host.platform.boot()), lang: system as "en" | "ru" }),
      setMenuLanguage: async (chosen) => {
        menu.push(chosen);
        throw new Error("menu: no application");
      },
    };
    const state = await runStartup({ platform });
    expect(state.status === "ready" && state.services.prefs.language).toBe(setting);
    expect(currentLanguage()).toBe(lang);
    expect(menu).toEqual([lang]);
  });
});

describe("erasing local data", () => {
  it("deletes all thirteen names in order, absent and refused ones included, and then the database", async () => {
    await runStartup({ platform: host.platform });
    await host.platform.secrets.set(SECRET_NAMES.uiPrefs, "{}");
    const calls: string[] = [];
    const platform: Platform = {
      ...host.platform,
      secrets: {
        ...host.platform.secrets,
        delete: async (name) => {
          calls.push(name);
          await host.platform.secrets.delete(name);
        },
      },
      resetLocalData: async () => {
        calls.push("reset_local_data");
        await host.platform.resetLocalData();
      },
    };
    await eraseLocalData(platform);
    expect(calls).toEqual([...ALL_SECRET_NAMES, "reset_local_data"]);
    expect(ALL_SECRET_NAMES).toHaveLength(13);
    for (const name of ALL_SECRET_NAMES.slice(1)) expect(await host.platform.secrets.get(name)).toBeNull();

    const fresh = await runStartup({ platform: host.platform });
    expect(fresh.status === "ready" && fresh.services.info.created).toBe(true);
  });

  it("passes on a failure of the reset so that the page does not start over", async () => {
    const platform: Platform = { ...host.platform, resetLocalData: () => Promise.reject("reset: busy") };
    await expect(eraseLocalData(platform)).rejects.toBe("reset: busy");
  });
});
