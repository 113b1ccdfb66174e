// The password-hash worker as the page really gets it: built as its own
// asset, served by the test host under the host's policy, run by Chromium.
import { readdirSync, rmSync } from "node:fs";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { computePasswordHash } from "../core/keys/passwordHash";
import { initCrypto } from "../core/keys/sodium";
import { type RunningTestHost, startTestHost } from "../ui/testing/testHost";
import { type Browser, launchBrowser } from "./browser";

let host: RunningTestHost;
let browser: Browser;
let page: Page;
const problems: string[] = [];

const workerAsset = readdirSync("dist/assets").find((name) => /^pwhash\.worker-[\w-]+\.js$/.test(name));

declare global {
  interface Window {
    cspViolations?: string[];
    longestTaskMs?: number;
  }
}

beforeAll(async () => {
  await initCrypto();
  host = await startTestHost();
  browser = await launchBrowser();
  page = await browser.context.newPage();
  await page.addInitScript(() => {
    window.cspViolations = [];
    document.addEventListener("securitypolicyviolation", (e) =>
      window.cspViolations!.push(`${e.violatedDirective} ${e.blockedURI}`),
    );
    window.longestTaskMs = 0;
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) window.longestTaskMs = Math.max(window.longestTaskMs!, entry.duration);
    }).observe({ type: "longtask" });
  });
  page.on("console", (m) => {
    // The daily update check asks the build's website, which this test build does
    // not have; a failed check shows nothing, so its failed request is no problem.
    if (m.location().url.endsWith("/ipc/check_latest")) return;
    if (m.type() === "error" || m.type() === "warning") problems.push(`${m.text()} (${m.location().url})`);
  });
  page.on("pageerror", (e) => problems.push(e.message));
  await page.goto(`${host.base}/?token=${host.token}`);
});

afterAll(async () => {
  await browser?.context.close();
  if (browser) rmSync(browser.userDataDir, { recursive: true, force: true });
  await host?.stop();
});

interface Request {
  password: number[];
  salt: number[];
  ops: number;
  mem: number;
}

/** One request to a fresh module worker, as the page's hash makes it. */
function hashInWorker(request: Request): Promise<{ out?: number[]; error?: string; id: number; ms: number }> {
  return page.evaluate(
    ({ url, request }) =>
      new Promise((resolve, reject) => {
        // Only the tasks that run while this hash is under way count.
        window.longestTaskMs = 0;
        const worker = new Worker(url, { type: "module" });
        const started = performance.now();
        worker.addEventListener("error", (e) => reject(new Error(`worker failed: ${e.message}`)));
        worker.addEventListener("message", (e: MessageEvent) => {
          worker.terminate();
          const { id, out, error } = e.data as { id: number; out?: Uint8Array; error?: string };
          resolve({ id, out: out && Array.from(out), error, ms: performance.now() - started });
        });
        worker.postMessage({
          id: 7,
          len: 32,
          password: new Uint8Array(request.password),
          salt: new Uint8Array(request.salt),
          ops: request.ops,
          mem: request.mem,
        });
      }),
    { url: `/assets/${workerAsset}`, request },
  );
}

function onPageThread(request: Request): Uint8Array {
  return computePasswordHash({
    password: Uint8Array.from(request.password),
    salt: Uint8Array.from(request.salt),
    ops: request.ops,
    mem: request.mem,
    len: 32,
  });
}

describe("the password-hash worker served by the test host", () => {
  const password = Array.from(new TextEncoder().encode("correct horse ✓"));
  const salt = Array.from({ length: 16 }, (_, i) => 255 - i);

  it("is its own asset of the build", async () => {
    expect(workerAsset).toBeDefined();
    const response = await page.request.get(`${host.base}/assets/${workerAsset}`);
    expect(response.status()).toBe(200);
    expect(response.headers()["content-type"]).toMatch(/^text\/javascript/);
  });

  it.each([
    ["small parameters", 1, 8192],
    ["the default parameters", 3, 67108864],
  ])("gives the page thread's result with %s, leaving the page thread free", async (_, ops, mem) => {
    const request = { password, salt, ops, mem };
    // Only the hash's own time counts, not the page's start-up before it.
    await page.locator(".main-window").waitFor();
    await page.evaluate(() => {
      window.longestTaskMs = 0;
    });
    const answer = await hashInWorker(request);
    expect(answer.id).toBe(7);
    expect(answer.out).toEqual(Array.from(onPageThread(request)));
    // Had the hash run on the page thread, one task would have lasted the whole
    // hash; a busy machine stretches ordinary tasks too, so compare the two.
    expect(await page.evaluate(() => window.longestTaskMs)).toBeLessThan(Math.max(50, answer.ms / 2));
    if (mem === 67108864) console.log(`pwhash ops 3 / 64 MiB in the Chromium worker: ${answer.ms.toFixed(0)} ms`);
  });

  it("answers a failing hash with the page thread's failure text", async () => {
    const request = { password, salt, ops: 1, mem: 1024 };
    let expected = "";
    try {
      onPageThread(request);
    } catch (error) {
      expected = (error as Error).message;
    }
    expect(expected).not.toBe("");
    expect(await hashInWorker(request)).toMatchObject({ id: 7, error: expected });
  });

  it("runs under the host's policy without violations or errors", async () => {
    expect(await page.evaluate(() => window.cspViolations)).toEqual([]);
    expect(problems).toEqual([]);
  });
});
