// Chromium for the browser tests: Debian's own build, never a download.
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { type BrowserContext, chromium } from "playwright-core";

export function chromiumPath(): string {
  const fromEnv = process.env.IW_CHROMIUM;
  if (fromEnv) return fromEnv;
  if (existsSync("/usr/bin/chromium")) return "/usr/bin/chromium";
  try {
    return execFileSync("sh", ["-c", "command -v chromium"], { encoding: "utf8" }).trim();
  } catch {
    throw new Error("no Chromium found: install Debian's chromium or set IW_CHROMIUM");
  }
}

export interface Browser {
  context: BrowserContext;
  userDataDir: string;
}

export function chromiumArgs(): string[] {
  const args = ["--disable-gpu", "--disable-background-networking", "--no-first-run"];
  // Chromium's sandbox refuses to start as root, which CI runs as.
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  return args;
}

export async function launchBrowser(): Promise<Browser> {
  // A fresh profile each run, so nothing cached from an earlier page leaks in.
  const userDataDir = mkdtempSync(join(tmpdir(), "iw-chromium-"));
  const args = chromiumArgs();
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: chromiumPath(),
    headless: true,
    args,
    viewport: { width: 1180, height: 760 },
  });
  return { context, userDataDir };
}
