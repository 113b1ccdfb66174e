// Connecting and disconnecting Dropbox in the settings, in Chromium against
// the test host whose proxy reaches the Dropbox stand-in; the test plays the
// user's browser. Then screenshots of each state of the dialogs.
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { extname, join, resolve } from "node:path";
import type { Page, Request } from "playwright-core";
import { build } from "vite";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { FakeDropbox, visitAsBrowser } from "../ui/testing/fakeDropbox";
import { type RunningTestHost, startTestHost } from "../ui/testing/testHost";
import { axeFindings } from "./axe";
import { type Browser, launchBrowser } from "./browser";
import { type LanguageName, type WidthName, shootMatrix } from "./screens";
import { hostCall, secretDelete, secretGet, secretSet } from "./settingsPage";

const root = resolve(import.meta.dirname, "..");
const TYPES: Record<string, string> = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".wasm": "application/wasm" };
const PASSWORD = "tulips by the north fence";

let browser: Browser;
let host: RunningTestHost;
let fake: FakeDropbox;
let outDir: string;
let page: Page;
const problems: string[] = [];

beforeAll(async () => {
  fake = await FakeDropbox.start();
  outDir = mkdtempSync(join(tmpdir(), "iw-dropbox-page-"));
  [browser, host] = await Promise.all([
    launchBrowser(),
    startTestHost(fake.hostEnv),
    build({
      configFile: join(root, "vite.config.ts"),
      root: join(root, "ui/dropbox/harness"),
      base: "/dropbox-harness/",
      build: { outDir, emptyOutDir: true, chunkSizeWarningLimit: 4096 },
      logLevel: "warn",
    }),
  ]);
  page = await browser.context.newPage();
  page.on("pageerror", (e) => problems.push(e.message));
  await page.route(`${host.base}/dropbox-harness/**`, (route) => {
    const path = new URL(route.request().url()).pathname.replace(/^\/dropbox-harness\//, "") || "index.html";
    void route.fulfill({ body: readFileSync(join(outDir, path)), contentType: TYPES[extname(path)] ?? "application/octet-stream" });
  });
}, 120_000);

afterAll(async () => {
  await browser?.context.close();
  if (browser) rmSync(browser.userDataDir, { recursive: true, force: true });
  await host?.stop();
  await fake?.stop();
  if (outDir) rmSync(outDir, { recursive: true, force: true });
});

/** The URL the page asks the host to open in the browser next. */
function nextOpenedUrl(p: Page): Promise<string> {
  return p
    .waitForRequest((r: Request) => new URL(r.url()).pathname === "/ipc/open_external")
    .then((r) => (JSON.parse(r.postData() ?? "{}") as { url: string }).url);
}

type Account = "none" | "connected" | "reminder" | "authLost";

/** A fresh page on a device in the given state, with an empty or a connected folder. */
async function load(p: Page, lang: LanguageName, account: Account): Promise<void> {
  await hostCall(host, "/ipc/oauth_cancel", {});
  for (const name of ["iw.account.v1", "iw.dropboxRefresh.v1", "iw.pendingRecovery.v1"]) await secretDelete(host, name);
  await secretSet(host, "iw.uiPrefs.v1", JSON.stringify({ language: lang, checkUpdates: false }));
  fake.clearFiles();
  if (account !== "none") {
    await secretSet(host, "iw.account.v1", JSON.stringify({ kind: "dropbox", recoveryConfirmed: account !== "reminder" }));
    await secretSet(host, "iw.dropboxRefresh.v1", account === "authLost" ? "revoked-long-ago" : fake.grantRefreshToken());
    if (account === "reminder") await secretSet(host, "iw.pendingRecovery.v1", "ABCD-EFGH-JKLM-NPQR-STUV-WXYZ-2345-6789-ABCD-EFGH-JKLM-NPQR-STUV");
  }
  await p.goto(`${host.base}/dropbox-harness/index.html?token=${host.token}&appKey=${fake.appKey}&dropboxPort=${fake.port}`);
  await p.waitForFunction(() => window.dropboxHarness !== undefined);
}

async function openSettings(p: Page): Promise<void> {
  await p.locator(".harness-main button").click();
  await p.locator(".account-section").waitFor();
}

async function toPasswordStep(p: Page): Promise<void> {
  await openSettings(p);
  const opened = nextOpenedUrl(p);
  await p.locator(".dropbox-section button").first().click();
  await visitAsBrowser(await opened, fake.certificate.ca);
  await p.locator(".dropbox-dialog input").first().waitFor();
}

/** Types back the two groups the recovery key dialog asks for and confirms. */
async function checkRecoveryKey(p: Page, key: string): Promise<void> {
  const dialog = p.getByRole("dialog", { name: "Write down your recovery key" });
  const groups = key.split("-");
  const asked = await dialog.getByLabel(/^Group #\d+$/).evaluateAll((fields) =>
    fields.map((f) => Number(document.querySelector(`label[for="${f.id}"]`)?.textContent?.slice(7))),
  );
  for (const n of asked) await dialog.getByLabel(`Group #${n}`).fill(groups[n - 1]!);
  await dialog.getByRole("button", { name: "I’ve saved the key" }).click();
  await dialog.waitFor({ state: "detached" });
}

describe("connecting Dropbox from the settings", () => {
  it("goes through the browser, sets the encryption password, shows the recovery key and syncs", async () => {
    await load(page, "en", "none");
    await openSettings(page);
    const opened = nextOpenedUrl(page);
    await page.getByRole("button", { name: "Connect Dropbox" }).click();
    await page.getByText("Dropbox opened in your browser").waitFor();
    expect((await visitAsBrowser(await opened, fake.certificate.ca)).status).toBe(200);

    await page.getByText("Set an encryption password").waitFor();
    const continueButton = page.getByRole("button", { name: "Continue" });
    await page.getByLabel("Encryption password").fill(PASSWORD);
    await page.getByLabel("Repeat password").fill("tulips by the south fence");
    await page.getByText("The passwords do not match").waitFor();
    expect(await continueButton.isDisabled()).toBe(true);
    await page.getByLabel("Repeat password").fill(PASSWORD);
    await continueButton.click();

    const dialog = page.getByRole("dialog", { name: "Write down your recovery key" });
    await dialog.waitFor();
    const key = (await dialog.locator(".recovery-key").textContent()) ?? "";
    expect(key).toBe(await secretGet(host, "iw.pendingRecovery.v1"));
    await checkRecoveryKey(page, key);
    await page.getByText("Key saved").waitFor();
    await page.locator(".settings-state").getByText("Dropbox connected").waitFor();
    expect(JSON.parse((await secretGet(host, "iw.account.v1"))!)).toMatchObject({ kind: "dropbox", recoveryConfirmed: true });
    expect(await secretGet(host, "iw.pendingRecovery.v1")).toBeNull();
    expect(fake.paths()).toContain("/keys.json");
    expect(problems).toEqual([]);
  });

  it("shows a refusal in the browser with its text and starts over on Try again", async () => {
    await load(page, "en", "none");
    await openSettings(page);
    const opened = nextOpenedUrl(page);
    await page.getByRole("button", { name: "Connect Dropbox" }).click();
    fake.denyNextAuthorization = "server_error";
    await visitAsBrowser(await opened, fake.certificate.ca);
    await page.getByText("Couldn’t connect Dropbox. Dropbox: server_error").waitFor();
    const again = nextOpenedUrl(page);
    await page.getByRole("button", { name: "Try again" }).click();
    await visitAsBrowser(await again, fake.certificate.ca);
    await page.getByText("Set an encryption password").waitFor();
  });

  it("closed while the browser is open, leaves no Dropbox and no error", async () => {
    await load(page, "en", "none");
    await openSettings(page);
    const opened = nextOpenedUrl(page);
    await page.getByRole("button", { name: "Connect Dropbox" }).click();
    await opened;
    await page.locator(".dropbox-dialog").getByRole("button", { name: "Cancel" }).click();
    await page.locator(".dropbox-dialog").waitFor({ state: "detached" });
    expect(await page.locator(".inline-alert").count()).toBe(0);
    expect(await secretGet(host, "iw.account.v1")).toBeNull();
  });

  it("disconnects after asking, and the device keeps nothing of it", async () => {
    await load(page, "en", "connected");
    await openSettings(page);
    await page.getByRole("button", { name: "Disconnect" }).click();
    await page.getByText("Disconnect Dropbox?").waitFor();
    await page.getByRole("alertdialog").getByRole("button", { name: "Disconnect" }).click();
    await page.locator(".settings").waitFor({ state: "detached" });
    expect(await secretGet(host, "iw.account.v1")).toBeNull();
    expect(await secretGet(host, "iw.dropboxRefresh.v1")).toBeNull();
  });
});

describe("the sidebar foot with Dropbox connected", () => {
  it("shows Dropbox sync in its status line, with its sync button on", async () => {
    await load(page, "en", "connected");
    const foot = page.locator(".sb-foot");
    await expect.poll(() => foot.locator(".iw-sync-text").textContent(), { timeout: 20_000 }).toMatch(/^Synced \d/);
    expect(await foot.locator(".iw-sync-dot").getAttribute("class")).toContain("iw-sync-dot--ok");
    expect(await foot.getByRole("button", { name: /^Sync now/ }).isDisabled()).toBe(false);
  });

  it("says there that sync stopped when Dropbox no longer accepts this device", async () => {
    await load(page, "en", "authLost");
    const text = page.locator(".sb-foot .iw-sync-text");
    await expect.poll(() => text.textContent(), { timeout: 20_000 }).toBe("Sign in again — sync is stopped");
  });
});

const STATES: { name: string; account: Account; widths: WidthName[]; prepare: (p: Page) => Promise<void> }[] = [
  { name: "dropbox-settings-none", account: "none", widths: ["wide"], prepare: openSettings },
  {
    name: "dropbox-connect-waiting",
    account: "none",
    widths: ["wide"],
    prepare: async (p) => {
      await openSettings(p);
      await p.locator(".dropbox-section button").first().click();
      await p.locator(".dropbox-waiting").waitFor();
    },
  },
  {
    name: "dropbox-connect-create",
    account: "none",
    widths: ["wide", "narrow"],
    prepare: async (p) => {
      await toPasswordStep(p);
      await p.locator(".dropbox-dialog input").first().fill("Tulip4fence");
    },
  },
  {
    name: "dropbox-recovery-key",
    account: "none",
    widths: ["wide"],
    prepare: async (p) => {
      await toPasswordStep(p);
      const [password, repeat] = [p.locator(".dropbox-dialog input").nth(0), p.locator(".dropbox-dialog input").nth(1)];
      await password.fill(PASSWORD);
      await repeat.fill(PASSWORD);
      await repeat.press("Enter");
      await p.locator(".recovery-key").waitFor({ timeout: 30_000 });
    },
  },
  { name: "dropbox-settings-connected", account: "reminder", widths: ["wide", "narrow"], prepare: openSettings },
  {
    name: "dropbox-settings-auth-lost",
    account: "authLost",
    widths: ["wide"],
    prepare: async (p) => {
      await openSettings(p);
      await p.locator(".dropbox-notice").first().waitFor();
    },
  },
  {
    name: "dropbox-disconnect-confirm",
    account: "connected",
    widths: ["wide"],
    prepare: async (p) => {
      await openSettings(p);
      await p.locator(".account-section .account-buttons button").last().click();
      await p.getByRole("alertdialog").waitFor();
    },
  },
];

describe("screenshots of Dropbox in the settings", () => {
  it.each(STATES)("$name", async ({ name, account, widths, prepare }) => {
    const findings: string[] = [];
    const written = await shootMatrix(page, {
      name,
      widths,
      load: (p, lang) => load(p, lang, account),
      prepare,
      inspect: async (p, shot) => {
        for (const finding of await axeFindings(p)) findings.push(`${shot.theme}/${shot.lang}/${shot.width}: ${finding.id} ${finding.targets.join(", ")}`);
      },
    });
    expect(written).toHaveLength(4 * widths.length);
    expect(findings).toEqual([]);
    expect(problems).toEqual([]);
  }, 120_000);
});
