// Chromium for the browser tests: Debian's own build, never a download.
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { type BrowserContext, chromium, type Page } from "playwright-core";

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

// IW_E2E_CPU_THROTTLE=3 slows every page's CPU threefold, so that tests which
// only pass on a fast machine (waiting for the wrong thing) fail here too.
export function cpuThrottleRate(): number | undefined {
  const raw = process.env.IW_E2E_CPU_THROTTLE;
  if (raw === undefined || raw.trim() === "") return undefined;
  const rate = Number(raw);
  if (!Number.isFinite(rate) || rate < 1) throw new Error(`IW_E2E_CPU_THROTTLE must be a number of at least 1, not "${raw}"`);
  return rate;
}

async function throttlePage(context: BrowserContext, page: Page, rate: number): Promise<void> {
  const cdp = await context.newCDPSession(page);
  await cdp.send("Emulation.setCPUThrottlingRate", { rate });
}

// Throttles the pages the context has and every one it opens later (from the
// moment its DevTools session opens, a few milliseconds after it appears).
export async function throttleContext(context: BrowserContext): Promise<void> {
  const rate = cpuThrottleRate();
  if (rate === undefined) return;
  context.on("page", (page) => {
    void throttlePage(context, page, rate).catch(() => {
      // The page closed before the session opened: nothing left to slow.
    });
  });
  await Promise.all(context.pages().map((page) => throttlePage(context, page, rate)));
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
  await throttleContext(context);
  return { context, userDataDir };
}
