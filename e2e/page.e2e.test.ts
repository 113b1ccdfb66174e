import { mkdirSync, rmSync } from "node:fs";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { type RunningTestHost, startTestHost } from "../ui/testing/testHost";
import { type Browser, launchBrowser } from "./browser";

let host: RunningTestHost;
let browser: Browser;

beforeAll(async () => {
  host = await startTestHost();
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.context.close();
  if (browser) rmSync(browser.userDataDir, { recursive: true, force: true });
  await host?.stop();
});

async function control(what: string, body: unknown): Promise<void> {
  const response = await fetch(`${host.base}/control/${what}`, {
    method: "POST",
    headers: { "x-iw-token": host.token, "content-type": "application/json" },
    body: JSON.stringify(body),
  });
  expect(response.status).toBe(200);
}

declare global {
  interface Window {
    cspViolations?: string[];
  }
}

describe("the page served by the test host", () => {
  it("renders under the host's policy and hides the window when it is closed", async () => {
    const page = browser.context.pages()[0] ?? (await browser.context.newPage());
    await page.addInitScript(() => {
      window.cspViolations = [];
      document.addEventListener("securitypolicyviolation", (e) =>
        window.cspViolations!.push(`${e.violatedDirective} ${e.blockedURI}`),
      );
    });
    const problems: string[] = [];
    page.on("console", (m) => {
      // The daily update check asks the build's website, which this test build does
      // not have; a failed check shows nothing, so its failed request is no problem.
      if (m.location().url.endsWith("/ipc/check_latest")) return;
      if (m.type() === "error" || m.type() === "warning") problems.push(`${m.text()} (${m.location().url})`);
    });
    page.on("pageerror", (e) => problems.push(e.message));
    page.on("response", (r) => {
      if (r.status() >= 400 && new URL(r.url()).pathname !== "/ipc/check_latest") problems.push(`${r.status()} ${r.url()}`);
    });

    const streamOpen = page.waitForResponse((r) => new URL(r.url()).pathname === "/events" && r.status() === 200);
    const hideWindow = page.waitForResponse((r) => new URL(r.url()).pathname === "/ipc/hide_window");

    const documentResponse = await page.goto(`${host.base}/?token=${host.token}`);
    expect(documentResponse?.status()).toBe(200);
    // Only a policy that was really sent makes "no violations" mean anything.
    expect(documentResponse?.headers()["content-security-policy"]).toMatch(/script-src 'self' 'wasm-unsafe-eval'/);

    // Start-up went through: the main window shows the empty library.
    await page.getByRole("heading", { name: "Welcome to Inkwarden" }).waitFor();

    // The host emits only to streams that are open, so wait for the page's.
    await streamOpen;
    await control("menu", "close-window");
    const hidden = await hideWindow;
    expect(hidden.request().method()).toBe("POST");
    expect(hidden.status()).toBe(200);
    expect(await hidden.text()).toBe("null");

    expect(await page.evaluate(() => window.cspViolations)).toEqual([]);
    expect(problems).toEqual([]);

    mkdirSync("test-results", { recursive: true });
    await page.screenshot({ path: "test-results/page.png" });
  });
});
