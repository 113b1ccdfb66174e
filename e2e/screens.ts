// Screenshots for review, not for comparison: every state in light and dark,
// English and Russian, wide and narrow, into test-results/screens/.
import { execFileSync } from "node:child_process";
import { mkdirSync, readdirSync, writeFileSync } from "node:fs";
import { basename, join } from "node:path";
import type { Page } from "playwright-core";

export type ThemeName = "light" | "dark";
export type LanguageName = "en" | "ru";
export type WidthName = "wide" | "narrow";

export const VIEWPORTS: Record<WidthName, { width: number; height: number }> = {
  wide: { width: 1440, height: 900 },
  narrow: { width: 900, height: 700 },
};

export const SCREENS_DIR = join("test-results", "screens");

export interface MatrixOptions {
  /** The state's name, the first part of each file name. */
  name: string;
  /** Loads the page in a language; the viewport is already set. */
  load: (page: Page, lang: LanguageName) => Promise<void>;
  /** Brings the loaded page into the state to show (by keyboard where it can). */
  prepare?: (page: Page, width: WidthName) => Promise<void>;
  themes?: readonly ThemeName[];
  langs?: readonly LanguageName[];
  widths?: readonly WidthName[];
  /** The whole page instead of the viewport. */
  fullPage?: boolean;
  /** Runs after each shot, on the page as shot (an accessibility check, say). */
  inspect?: (page: Page, shot: { theme: ThemeName; lang: LanguageName; width: WidthName }) => Promise<void>;
}

/**
 * Draws with the font a GNOME desktop hands to system-ui (Cantarell), where a
 * bare test machine's fontconfig answers DejaVu Sans; without Cantarell the
 * rest of the stack applies. Only the pictures change: the page's own font
 * stack stays as shipped.
 */
export async function useDesktopFont(page: Page): Promise<void> {
  await page.evaluate(() => {
    const stack = getComputedStyle(document.documentElement).getPropertyValue("--font");
    if (stack) {
      document.documentElement.style.setProperty("--font", `Cantarell, ${stack.replace(/^\s*system-ui,\s*/, "")}`);
    }
  });
}

/** Waits until fonts are in and two frames were drawn. */
export async function settled(page: Page): Promise<void> {
  await page.evaluate(async () => {
    await document.fonts.ready;
    await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
  });
}

/**
 * Shoots one state across the matrix. The theme changes live (the page must
 * follow the system's scheme without a reload); language and width load anew.
 * Returns the files written.
 */
export async function shootMatrix(page: Page, options: MatrixOptions): Promise<string[]> {
  mkdirSync(SCREENS_DIR, { recursive: true });
  const written: string[] = [];
  for (const lang of options.langs ?? ["en", "ru"]) {
    for (const width of options.widths ?? ["wide", "narrow"]) {
      await page.setViewportSize(VIEWPORTS[width]);
      await page.emulateMedia({ colorScheme: "light", reducedMotion: "reduce" });
      await options.load(page, lang);
      await useDesktopFont(page);
      await options.prepare?.(page, width);
      for (const theme of options.themes ?? ["light", "dark"]) {
        await page.emulateMedia({ colorScheme: theme, reducedMotion: "reduce" });
        await page.waitForFunction((t) => document.documentElement.dataset.theme === t, theme);
        await settled(page);
        const path = join(SCREENS_DIR, `${options.name}--${theme}--${lang}--${width}.png`);
        await page.screenshot({ path, animations: "disabled", caret: "hide", fullPage: options.fullPage ?? false });
        written.push(path);
        await options.inspect?.(page, { theme, lang, width });
      }
    }
  }
  writeContactSheet(options.name, written);
  writeIndex();
  return written;
}

/** One picture of a state's shots side by side (ImageMagick's montage), when it is there. */
export function writeContactSheet(name: string, files: readonly string[]): void {
  if (files.length === 0) return;
  const sheet = join(SCREENS_DIR, "sheets", `${name}.png`);
  mkdirSync(join(SCREENS_DIR, "sheets"), { recursive: true });
  try {
    execFileSync(
      "montage",
      ["-font", "DejaVu-Sans", "-pointsize", "14", "-tile", "4x", "-geometry", "480x+4+4", "-label", "%t", ...files, sheet],
      { stdio: "ignore", timeout: 30_000 },
    );
  } catch {
    // A sheet is a convenience for the reviewer; the shots themselves are there.
  }
}

/** A page listing every shot, state by state, for a reviewer's browser. */
export function writeIndex(): void {
  const shots = readdirSync(SCREENS_DIR).filter((file) => file.endsWith(".png"));
  const states = new Map<string, string[]>();
  for (const file of shots.sort()) {
    const state = file.split("--")[0]!;
    states.set(state, [...(states.get(state) ?? []), file]);
  }
  const sections = [...states]
    .map(
      ([state, files]) =>
        `<h2>${state}</h2><div class="grid">${files
          .map((f) => `<figure><a href="${f}"><img src="${f}" loading="lazy"></a><figcaption>${basename(f, ".png")}</figcaption></figure>`)
          .join("")}</div>`,
    )
    .join("\n");
  writeFileSync(
    join(SCREENS_DIR, "index.html"),
    `<!doctype html><meta charset="utf-8"><title>Screens</title><style>body{font:13px sans-serif;margin:16px}` +
      `.grid{display:grid;grid-template-columns:repeat(4,1fr);gap:8px}img{width:100%;border:1px solid #ccc}` +
      `figure{margin:0}figcaption{color:#555}</style>\n${sections}\n`,
  );
}
