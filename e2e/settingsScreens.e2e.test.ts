// Screenshots of the settings dialog, the update notice and the lock screen
// in light and dark, English and Russian, wide and narrow, for a reviewer to
// look at; with the accessibility check of each shot.
import { rmSync } from "node:fs";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { initCrypto } from "../core/keys/sodium";
import { makeVerifier } from "../ui/lock/pin";
import { DEFAULT_LOCK_SETTINGS } from "../ui/lock/settings";
import { type RunningTestHost, startTestHost } from "../ui/testing/testHost";
import { axeFindings } from "./axe";
import { type Browser, launchBrowser } from "./browser";
import { type LanguageName, shootMatrix } from "./screens";
import { type SettingsPageBuild, buildSettingsPage, openSettingsPage, routeSettingsPage, secretDelete, secretSet } from "./settingsPage";

let browser: Browser;
let host: RunningTestHost;
let built: SettingsPageBuild;
let page: Page;
let withPin: string;
const problems: string[] = [];

beforeAll(async () => {
  [browser, host, built] = await Promise.all([launchBrowser(), startTestHost(), buildSettingsPage()]);
  await initCrypto();
  withPin = JSON.stringify({ ...DEFAULT_LOCK_SETTINGS, pin: await makeVerifier("2468") });
  page = await browser.context.newPage();
  page.on("pageerror", (e) => problems.push(e.message));
  await routeSettingsPage(page, built, host);
  await page.route(`${host.base}/ipc/check_latest`, (route) =>
    route.fulfill({
      status: 200,
      contentType: "application/json",
      body: JSON.stringify(JSON.stringify({ schema: 1, linux: { version: "0.3.0", page: "https://inkwarden.invalid/download" } })),
    }),
  );
});

afterAll(async () => {
  await browser?.context.close();
  if (browser) rmSync(browser.userDataDir, { recursive: true, force: true });
  await host?.stop();
  built?.remove();
});

interface Setup {
  pin: boolean;
  checkUpdates: boolean;
}

function loader(setup: Setup) {
  return async (p: Page, lang: LanguageName) => {
    await secretSet(host, "iw.uiPrefs.v1", JSON.stringify({ language: lang, checkUpdates: setup.checkUpdates }));
    await secretDelete(host, "iw.pinFails.v1");
    if (setup.pin) await secretSet(host, "iw.security.v1", withPin);
    else await secretDelete(host, "iw.security.v1");
    await openSettingsPage(p, host);
  };
}

async function unlock(p: Page) {
  const field = p.locator(".lock-root input");
  await field.fill("2468");
  await p.keyboard.press("Enter");
  await p.locator(".lock-root").waitFor({ state: "detached" });
}

async function openSettings(p: Page) {
  await p.locator(".harness-main button").click();
  await p.locator(".settings").waitFor();
}

async function scrollSettingsTo(p: Page, section: number) {
  await p.evaluate((n) => {
    document.querySelectorAll(".settings-section")[n]?.scrollIntoView({ block: "start" });
  }, section);
}

const STATES: { name: string; setup: Setup; prepare: (p: Page) => Promise<void> }[] = [
  { name: "settings-appearance", setup: { pin: false, checkUpdates: false }, prepare: openSettings },
  {
    name: "settings-lock-on",
    setup: { pin: true, checkUpdates: false },
    prepare: async (p) => {
      await unlock(p);
      await openSettings(p);
      await scrollSettingsTo(p, 2);
    },
  },
  {
    name: "settings-about",
    setup: { pin: false, checkUpdates: false },
    prepare: async (p) => {
      await openSettings(p);
      await scrollSettingsTo(p, 3);
    },
  },
  {
    name: "settings-pin-dialog",
    setup: { pin: false, checkUpdates: false },
    prepare: async (p) => {
      await openSettings(p);
      await p.locator(".lock-section button").click();
      await p.locator(".modal").nth(1).waitFor();
    },
  },
  { name: "update-notice", setup: { pin: false, checkUpdates: true }, prepare: (p) => p.locator(".update-banner").waitFor() },
  { name: "lock-screen", setup: { pin: true, checkUpdates: false }, prepare: (p) => p.locator(".lock-root input:enabled").waitFor() },
  {
    name: "lock-forgot",
    setup: { pin: true, checkUpdates: false },
    prepare: async (p) => {
      await p.locator(".lock-root input:enabled").waitFor();
      await p.locator(".lock-forgot").click();
      await p.locator(".lock-forgot-body").waitFor();
    },
  },
];

describe("screenshots of the settings and the lock", () => {
  it.each(STATES)("$name", async ({ name, setup, prepare }) => {
    const findings: string[] = [];
    const written = await shootMatrix(page, {
      name,
      load: loader(setup),
      prepare,
      inspect: async (p, shot) => {
        for (const finding of await axeFindings(p)) {
          findings.push(`${shot.theme}/${shot.lang}/${shot.width}: ${finding.id} ${finding.targets.join(", ")}`);
        }
      },
    });
    expect(written).toHaveLength(8);
    expect(findings).toEqual([]);
    expect(problems).toEqual([]);
  });
});
