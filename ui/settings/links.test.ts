import { describe, expect, it } from "vitest";
import { helpAddress, helpLanguage, openHelpLink } from "./links";
import { differentServer } from "./SettingsDialog";

describe("help links and the server line", () => {
  it.each([
    ["en", "ru", "en"],
    ["ru", "en", "ru"],
    ["system", "en", "en"],
    ["system", "ru", "ru"],
  ] as const)("with the setting %s and the system language %s the privacy page is in %s", (setting, system, lang) => {
    expect(helpLanguage(setting, system)).toBe(lang);
  });

  it("shows the address of a page the host could not open, and nothing for the mail link", async () => {
    const told: string[] = [];
    const failing = { openHelp: async () => Promise.reject("no opener") };
    await openHelpLink(failing, "privacy", "en", (text) => told.push(text));
    await openHelpLink(failing, "support", "en", (text) => told.push(text));
    expect(told).toEqual(["https://inkwarden.invalid/en/privacy"]);
    expect(helpAddress("site", "ru")).toBe("https://inkwarden.invalid/");
  });

  it.each([
    ["https://api.inkwarden.invalid", false],
    ["https://api.inkwarden.invalid/", false],
    ["http://127.0.0.1:8787", true],
  ])("names the server %s: %s", (url, shown) => {
    expect(differentServer(url)).toBe(shown);
  });
});
