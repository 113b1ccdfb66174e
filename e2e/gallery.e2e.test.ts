// The component gallery in light and dark, English and Russian, wide and
// narrow, for a reviewer to look at; and the accessibility check of the
// building blocks in their open states.
import { rmSync } from "node:fs";
import { type Page, chromium } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { type RunningTestHost, startTestHost } from "../ui/testing/testHost";
import { axeFindings } from "./axe";
import { type Browser, chromiumArgs, chromiumPath, launchBrowser, throttleContext } from "./browser";
import { buildGallery, openGallery, serveGallery } from "./gallery";
import { join } from "node:path";
import { type LanguageName, SCREENS_DIR, settled, shootMatrix, useDesktopFont } from "./screens";

let host: RunningTestHost;
let browser: Browser;
let page: Page;
const problems: string[] = [];

beforeAll(async () => {
  [host] = await Promise.all([startTestHost(), buildGallery()]);
  browser = await launchBrowser();
  await serveGallery(browser.context, host);
  page = await browser.context.newPage();
  page.on("pageerror", (e) => problems.push(e.message));
  page.on("console", (m) => {
    if (m.type() === "error") problems.push(m.text());
  });
});

afterAll(async () => {
  await browser?.context.close();
  if (browser) rmSync(browser.userDataDir, { recursive: true, force: true });
  await host?.stop();
});

const load = (p: Page, lang: LanguageName) => openGallery(p, host, lang);

async function openSettingsWithConfirmation(p: Page) {
  await p.locator("[data-demo=settings] button").click();
  await p.getByRole("dialog").waitFor();
  await p.locator(".modal .btn-danger").click();
  await p.getByRole("alertdialog").waitFor();
}

async function openRowMenu(p: Page) {
  await p.locator(".gallery-row").first().focus();
  await p.keyboard.press("Shift+F10");
  await p.getByRole("menu").waitFor();
  await p.keyboard.press("ArrowDown");
}

async function openSortMenu(p: Page) {
  await p.locator("[data-demo=sort] button").click();
  await p.getByRole("menu").waitFor();
}

async function showPinMismatch(p: Page) {
  await p.locator("[data-demo=pin] button").click();
  await p.keyboard.type("1234");
  await p.keyboard.press("Tab");
  await p.keyboard.type("4321");
  await p.keyboard.press("Enter");
  await p.getByRole("dialog").getByRole("alert").waitFor();
}

async function showNotices(p: Page) {
  for (const button of await p.locator("[data-demo=notices] button").all()) {
    await button.click();
  }
  await p.locator(".notice").nth(2).waitFor();
}

const STATES: { name: string; prepare?: (p: Page) => Promise<void>; fullPage?: boolean }[] = [
  { name: "gallery", fullPage: true },
  { name: "dialog-stacked", prepare: openSettingsWithConfirmation },
  { name: "row-menu", prepare: openRowMenu },
  { name: "sort-menu", prepare: openSortMenu },
  { name: "form-error", prepare: showPinMismatch },
  { name: "notices", prepare: showNotices },
];

describe("the component gallery", () => {
  // Collected while shooting, in English at the wide size, in both themes.
  const findings: Record<string, unknown> = {};
  const checked: string[] = [];

  it.each(STATES)("is shot in every theme, language and width: $name", async (state) => {
    const files = await shootMatrix(page, {
      name: state.name,
      load,
      prepare: state.prepare,
      fullPage: state.fullPage,
      inspect: async (p, shot) => {
        if (shot.lang !== "en" || shot.width !== "wide") return;
        checked.push(`${state.name} ${shot.theme}`);
        const found = await axeFindings(p);
        if (found.length > 0) findings[`${state.name} ${shot.theme}`] = found;
      },
    });
    expect(files).toHaveLength(8);
    expect(problems).toEqual([]);
  });

  it("has no serious or critical accessibility findings in any state", () => {
    // Only meaningful once every state was shot in both themes.
    expect(checked).toHaveLength(STATES.length * 2);
    expect(findings).toEqual({});
  });

  it("is shot once at twice the pixel density, to check that lines stay crisp", async () => {
    const sharp = await chromium.launch({ executablePath: chromiumPath(), headless: true, args: chromiumArgs() });
    try {
      const context = await sharp.newContext({
        viewport: { width: 1440, height: 900 },
        deviceScaleFactor: 2,
        colorScheme: "light",
        reducedMotion: "reduce",
      });
      await throttleContext(context);
      await serveGallery(context, host);
      const p = await context.newPage();
      await load(p, "en");
      await useDesktopFont(p);
      await settled(p);
      await p.screenshot({ path: join(SCREENS_DIR, "gallery--light--en--wide@2x.png"), animations: "disabled" });
    } finally {
      await sharp.close();
    }
  });

  it("is shot with a busy form that counts its seconds", async () => {
    await shootMatrix(page, {
      name: "form-busy",
      load,
      langs: ["en"],
      widths: ["wide"],
      prepare: async (p) => {
        await p.locator("[data-demo=signin] button").click();
        await p.keyboard.type("anna@example.invalid");
        await p.keyboard.press("Tab");
        await p.keyboard.type("correct horse battery");
        await p.keyboard.press("Enter");
        await p.getByRole("button", { name: /^Working… 1 s$/ }).waitFor();
      },
    });
  });
});
