// The interface language in Chromium against the test host: picked from the
// stored preferences or the browser's preferred languages before the notes
// are shown, and carried by the page's root element.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { type RunningTestHost, startTestHost } from "../ui/testing/testHost";
import { type Browser, launchBrowser } from "./browser";

let browser: Browser;

beforeAll(async () => {
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.context.close();
});

async function setSecret(host: RunningTestHost, name: string, value: string): Promise<void> {
  const response = await fetch(`${host.base}/ipc/secret_set`, {
    method: "POST",
    headers: { "x-iw-token": host.token, "content-type": "application/json" },
    body: JSON.stringify({ name, value }),
  });
  expect(response.status).toBe(200);
}

async function openWithLanguages(host: RunningTestHost, languages: string[]): Promise<Page> {
  const page = await browser.context.newPage();
  await page.addInitScript((list) => {
    Object.defineProperty(navigator, "languages", { get: () => list });
  }, languages);
  await page.goto(`${host.base}/?token=${host.token}`);
  return page;
}

describe("interface language", () => {
  it.each([
    [["de-DE", "uk-UA"], null, "ru"],
    [["en-US"], '{"language":"ru"}', "ru"],
    [["ru-RU"], '{"language":"en"}', "en"],
  ])("with the browser's languages %j and the preferences %j is %s on the root", async (languages, prefs, lang) => {
    const host = await startTestHost({ LANG: "C.UTF-8", LANGUAGE: "en" });
    try {
      if (prefs) await setSecret(host, "iw.uiPrefs.v1", prefs);
      const page = await openWithLanguages(host, languages);
      await page.waitForFunction((expected) => document.documentElement.lang === expected, lang, { timeout: 15_000 });
      await page.getByRole("heading", { name: "Inkwarden" }).waitFor();
      expect(await page.evaluate(() => document.documentElement.lang)).toBe(lang);
      await page.close();
    } finally {
      await host.stop();
    }
  });
});
