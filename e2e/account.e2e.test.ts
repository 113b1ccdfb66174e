// Creating an account and signing in from the application's own page, in
// Chromium against the test host and a real sync server on loopback: the
// dialogs with their error texts, the recovery key check, and the sidebar's
// status line as sync runs, loses the server and loses this device.
import { rmSync } from "node:fs";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { type RunningSyncServer, startSyncServer } from "../ui/testing/syncServer";
import { startDevice, testEmail } from "../ui/testing/syncDevices";
import { type RunningTestHost, startTestHost } from "../ui/testing/testHost";
import { openAppPage } from "./appPage";
import { type Browser, launchBrowser } from "./browser";
import { type LanguageName, shootMatrix } from "./screens";
import { hostCall, secretSet } from "./settingsPage";
import { totpCode } from "../ui/testing/totp";

const PASSWORD = "correct horse battery staple";

let browser: Browser;
let server: RunningSyncServer;
const hosts: RunningTestHost[] = [];
const problems: string[] = [];

beforeAll(async () => {
  [browser, server] = await Promise.all([launchBrowser(), startSyncServer()]);
}, 60_000);

afterAll(async () => {
  await browser?.context.close();
  if (browser) rmSync(browser.userDataDir, { recursive: true, force: true });
  await Promise.all(hosts.map((h) => h.stop()));
  await server?.stop();
});

async function openWindow(lang: LanguageName = "en", apiUrl = server.url): Promise<{ page: Page; host: RunningTestHost }> {
  const host = await startTestHost({ INKWARDEN_API_URL: apiUrl, IW_TESTHOST_LANGS: "en-US" });
  hosts.push(host);
  const page = await browser.context.newPage();
  page.on("pageerror", (e) => problems.push(e.message));
  await load(page, host, lang);
  return { page, host };
}

async function load(page: Page, host: RunningTestHost, lang: LanguageName): Promise<void> {
  const stream = page.waitForResponse((r) => new URL(r.url()).pathname === "/events");
  await openAppPage(page, host, lang);
  await stream;
  await page.locator(".main-window").waitFor();
}

async function signInDialog(address: string) {
  const { page, host } = await openWindow();
  await hostCall(host, "/control/menu", "settings");
  await page.getByRole("dialog", { name: "Settings" }).getByRole("button", { name: "Sign in" }).click();
  const dialog = page.getByRole("dialog", { name: "Sign in" });
  await dialog.getByLabel("Email").fill(address);
  await dialog.getByLabel("Password", { exact: true }).fill(PASSWORD);
  await dialog.getByRole("button", { name: "Sign in" }).click();
  return { page, dialog };
}

const statusLine = (page: Page) => page.locator(".sb-foot .iw-sync-text");

describe("an account from the app", () => {
  let email: string;
  let first: { page: Page; host: RunningTestHost };

  it("is created from the welcome panel, its recovery key checked, and sync runs", async () => {
    email = testEmail("e2e");
    first = await openWindow();
    const { page } = first;
    expect(await statusLine(page).textContent()).toBe("Stored on this computer only");
    await page.getByRole("button", { name: "Sync with your phone…" }).click();
    const dialog = page.getByRole("dialog", { name: "Create account" });
    const create = dialog.getByRole("button", { name: "Create account" });
    await dialog.getByLabel("Email").fill("ann@example");
    await dialog.getByLabel("Password", { exact: true }).fill("short");
    await dialog.getByText("At least 8 characters").waitFor();
    await dialog.getByLabel("Password", { exact: true }).fill(PASSWORD);
    await dialog.getByLabel("Repeat password").fill(`${PASSWORD}!`);
    await dialog.getByText("The passwords do not match").waitFor();
    await dialog.getByLabel("Repeat password").fill(PASSWORD);
    expect(await create.isDisabled()).toBe(true);
    await dialog.getByLabel("Email").fill(email);
    await create.click();

    const key = page.getByRole("dialog", { name: "Write down your recovery key" });
    await key.waitFor({ timeout: 30_000 });
    const groups = ((await key.locator(".recovery-key").textContent()) ?? "").split("-");
    expect(groups).toHaveLength(13);
    const asked = await key.getByLabel(/^Group #\d+$/).evaluateAll((fields) =>
      fields.map((f) => Number(document.querySelector(`label[for="${f.id}"]`)?.textContent?.slice(7))),
    );
    await key.getByLabel(`Group #${asked[0]}`).fill("ZZZZ");
    await key.getByLabel(`Group #${asked[1]}`).fill(` ${groups[asked[1]! - 1]!.toLowerCase()} `);
    await key.getByRole("button", { name: "I’ve saved the key" }).click();
    await key.getByText("Doesn’t match. Check the key you wrote down.").waitFor();
    await key.getByLabel(`Group #${asked[0]}`).fill(groups[asked[0]! - 1]!);
    await key.getByRole("button", { name: "I’ve saved the key" }).click();
    await page.getByText("Key saved").waitFor();
    await key.waitFor({ state: "detached" });

    await expect.poll(() => statusLine(page).textContent(), { timeout: 20_000 }).toMatch(/^Synced \d/);
    expect(await page.locator(".sb-foot .iw-sync-dot").getAttribute("class")).toContain("iw-sync-dot--ok");
    // A run that the server is slow to answer shows while it lasts.
    await server.hold(async () => {
      await hostCall(first.host, "/control/menu", "sync");
      await expect.poll(() => statusLine(page).textContent(), { timeout: 20_000 }).toBe("Syncing…");
    });
    await expect.poll(() => statusLine(page).textContent(), { timeout: 20_000 }).toMatch(/^Synced \d/);
    expect(JSON.parse((await hostCall(first.host, "/ipc/secret_get", { name: "iw.account.v1" })) as string)).toMatchObject({
      kind: "cloud",
      email,
      recoveryConfirmed: true,
    });
  }, 90_000);

  it("signs in on a second window after the refusals the server gives, and the first window's notebook arrives", async () => {
    await first.page.getByRole("button", { name: "New notebook" }).first().click();
    await first.page.keyboard.type("From the first window");
    await first.page.keyboard.press("Enter");
    await expect.poll(() => statusLine(first.page).textContent(), { timeout: 20_000 }).toContain("not sent: 1");
    await expect.poll(() => statusLine(first.page).textContent(), { timeout: 20_000 }).toMatch(/^Synced \d+:\d+( [AP]M)?$/);

    const { page } = await openWindow();
    await page.getByRole("button", { name: "Settings" }).last().click();
    const settings = page.getByRole("dialog", { name: "Settings" });
    await settings.getByRole("button", { name: "Sign in" }).click();
    const dialog = page.getByRole("dialog", { name: "Sign in" });
    await dialog.getByLabel("Email").fill(email);
    await dialog.getByLabel("Password", { exact: true }).fill("wrong horse battery staple");
    await dialog.getByRole("button", { name: "Sign in" }).click();
    await dialog.getByText("Wrong email or password").waitFor({ timeout: 30_000 });
    await dialog.getByLabel("Password", { exact: true }).fill(PASSWORD);
    expect(await dialog.getByText("Wrong email or password").count()).toBe(0);
    await dialog.getByRole("button", { name: "Sign in" }).click();
    await page.getByText("Signed in", { exact: true }).waitFor({ timeout: 30_000 });
    await settings.getByText(`Signed in as ${email}`).waitFor();
    await page.keyboard.press("Escape");
    await page.locator(".sb-row", { hasText: "From the first window" }).waitFor({ timeout: 20_000 });
  }, 90_000);

  it("says in the status line when the month's sync traffic is spent", async () => {
    // A window of its own: past the limit its sync waits for the month to end.
    const { page, dialog } = await signInDialog(email);
    const host = hosts[hosts.length - 1]!;
    await dialog.waitFor({ state: "detached", timeout: 30_000 });
    await page.keyboard.press("Escape");
    await expect.poll(() => statusLine(page).textContent(), { timeout: 20_000 }).toMatch(/^Synced \d/);
    await server.admin("users", "set-limits", email, "--traffic", "1");
    try {
      await hostCall(host, "/control/menu", "sync");
      await expect
        .poll(() => statusLine(page).textContent(), { timeout: 20_000 })
        .toMatch(/^Monthly sync limit exceeded\. Sync resumes on .+\. Changes are saved on this device\.$/);
    } finally {
      await server.admin("users", "set-limits", email, "--traffic", "default");
      await page.close();
    }
  }, 60_000);

  it("shows in the status line that this device was disconnected elsewhere", async () => {
    const other = await startDevice(server.url, "Phone");
    try {
      const session = await other.signIn(email, PASSWORD);
      const devices = await other.auth.withToken(session.token).listDevices();
      const firstId = JSON.parse((await hostCall(first.host, "/ipc/secret_get", { name: "iw.account.v1" })) as string).deviceId;
      expect(devices.map((d) => d.id)).toContain(firstId);
      await other.auth.withToken(session.token).revokeDevice(firstId);
    } finally {
      await other.stop();
    }
    const dialogs = await first.page.getByRole("dialog").allTextContents();
    expect(dialogs).toEqual([]);
    await hostCall(first.host, "/control/menu", "sync");
    await expect.poll(() => statusLine(first.page).textContent(), { timeout: 20_000 }).toBe("Sign in again — sync is stopped");
    expect(await first.page.locator(".sb-foot .iw-sync-dot").getAttribute("class")).toContain("iw-sync-dot--error");
  }, 60_000);

  it("asks for the two-factor code, hides it when the address changes, and empties a wrong one", async () => {
    const other = await startDevice(server.url, "Phone");
    const address = testEmail("e2e-totp");
    let secret: string;
    try {
      const up = await other.signUp(address, PASSWORD);
      const bound = other.auth.withToken(up.token);
      secret = (await bound.totpSetup()).secret;
      await bound.totpConfirm(totpCode(secret));
    } finally {
      await other.stop();
    }
    const { page, dialog } = await signInDialog(address);
    const code = dialog.getByLabel("Code from your authenticator app");
    await code.waitFor({ timeout: 30_000 });
    await dialog.getByText("Enter the code from your authenticator app").waitFor();
    expect(await dialog.getByRole("alert").count()).toBe(0);

    await dialog.getByLabel("Email").fill(`${address} `);
    expect(await code.count()).toBe(0);
    await dialog.getByRole("button", { name: "Sign in" }).click();
    await code.waitFor({ timeout: 30_000 });

    await code.fill("000000");
    await dialog.getByRole("button", { name: "Sign in" }).click();
    await dialog.getByText("Wrong code, or it was already used").waitFor({ timeout: 30_000 });
    expect(await code.inputValue()).toBe("");
    // The set-up used this time step's code; a code is good once.
    await code.fill(totpCode(secret!, Date.now() + 30_000));
    await dialog.getByRole("button", { name: "Sign in" }).click();
    await page.getByText("Signed in", { exact: true }).waitFor({ timeout: 30_000 });
  }, 90_000);

  it("lists the devices at the device limit and signs in in place of the one chosen", async () => {
    const other = await startDevice(server.url, "Phone");
    const address = testEmail("e2e-limit");
    try {
      await other.signUp(address, PASSWORD);
    } finally {
      await other.stop();
    }
    await server.admin("users", "set-limits", address, "--devices", "1");
    const { page, dialog } = await signInDialog(address);
    await dialog.getByText("Device limit reached. Choose a device to disconnect.").waitFor({ timeout: 30_000 });
    expect(await dialog.getByRole("button", { name: "Sign in" }).isDisabled()).toBe(true);
    await dialog.getByRole("radio", { name: /^Phone/ }).check();
    await dialog.getByRole("button", { name: "Disconnect it and sign in" }).click();
    await page.getByText("Signed in", { exact: true }).waitFor({ timeout: 30_000 });
  }, 90_000);

  it("says the server cannot be reached once it is gone, and holds the sign-out back for the unsent changes", async () => {
    const { page } = await openWindow();
    await page.getByRole("button", { name: "Sync with your phone…" }).click();
    const dialog = page.getByRole("dialog", { name: "Create account" });
    await dialog.getByLabel("Email").fill(testEmail("e2e-off"));
    await dialog.getByLabel("Password", { exact: true }).fill(PASSWORD);
    await dialog.getByLabel("Repeat password").fill(PASSWORD);
    await dialog.getByRole("button", { name: "Create account" }).click();
    const key = page.getByRole("dialog", { name: "Write down your recovery key" });
    await key.waitFor({ timeout: 30_000 });
    await key.getByRole("button", { name: "Later" }).click();
    await page.getByRole("dialog", { name: "Close without checking the key?" }).locator(".btn-primary").click();
    await expect.poll(() => statusLine(page).textContent(), { timeout: 20_000 }).toMatch(/^Synced \d/);

    await server.stop();
    await page.locator(".sb-foot").getByRole("button", { name: "Sync now" }).click();
    await expect
      .poll(() => statusLine(page).textContent(), { timeout: 20_000 })
      .toBe("Can’t reach the server. We’ll try again later.");

    // Two changes made offline hold the sign-out back until they are given up.
    for (const name of ["Offline one", "Offline two"]) {
      await page.getByRole("button", { name: "New notebook" }).first().click();
      await page.keyboard.type(name);
      await page.keyboard.press("Enter");
      await page.locator(".sb-row", { hasText: name }).waitFor();
    }
    await page.getByRole("button", { name: "Settings" }).last().click();
    const settings = page.getByRole("dialog", { name: "Settings" });
    await settings.getByText("Can’t reach the server. We’ll try again later.").waitFor();
    await settings.getByRole("button", { name: "Sign out" }).click();
    await page.getByRole("alertdialog", { name: "Sign out?" }).getByRole("button", { name: "Sign out" }).click();
    const unsent = page.getByRole("alertdialog", { name: "Unsent changes" });
    await unsent
      .getByText("2 changes haven’t been sent. If you sign out now, they will be lost.", { exact: false })
      .waitFor({ timeout: 20_000 });
    await unsent.getByText("Connect to the internet and try again, or discard the unsent changes.", { exact: false }).waitFor();
    await unsent.getByRole("button", { name: "Discard changes and sign out" }).click();
    await settings.waitFor({ state: "detached" });
    await expect.poll(() => statusLine(page).textContent()).toBe("Stored on this computer only");
    await expect.poll(() => page.locator(".sb-row", { hasText: "Offline" }).count()).toBe(0);
    expect(problems).toEqual([]);
  }, 90_000);
});

describe("account dialogs, pictured", () => {
  it("shoots the sign-up, sign-in with its error, recovery key and sign-out dialogs", async () => {
    const down = await startSyncServer();
    const url = down.url;
    await down.stop();
    const { page, host } = await openWindow("en", url);
    const openSettings = async () => {
      await hostCall(host, "/control/menu", "settings");
      await page.locator(".settings").waitFor();
    };
    await shootMatrix(page, {
      name: "account-signup",
      load: (p, lang) => load(p, host, lang),
      prepare: async () => {
        await page.locator(".ed-welcome .btn").nth(1).click();
        await page.locator(".account-dialog input").first().fill("ann@example.org");
        await page.locator(".account-dialog input[type=password]").first().fill("Hx7kQm2pz");
      },
    });
    await shootMatrix(page, {
      name: "account-signin-error",
      load: (p, lang) => load(p, host, lang),
      prepare: async () => {
        await openSettings();
        await page.locator(".account-section .btn").nth(1).click();
        await page.locator(".account-dialog input").first().fill("ann@example.org");
        await page.locator(".account-dialog input[type=password]").first().fill(PASSWORD);
        await page.locator(".account-dialog .btn-primary").click();
        await page.locator(".account-dialog .inline-alert").waitFor({ timeout: 30_000 });
      },
    });

    const key = "ABCD-EFGH-IJKL-MNOP-QRST-UVWX-YZ23-4567-ABCD-EFGH-IJKL-MNOP-QRST";
    await secretSet(host, "iw.account.v1", JSON.stringify({ kind: "cloud", email: "ann@example.org", deviceId: "d1", recoveryConfirmed: false }));
    await secretSet(host, "iw.session.v1", "not-a-live-session");
    await secretSet(host, "iw.pendingRecovery.v1", key);
    await shootMatrix(page, {
      name: "account-recovery-key",
      load: (p, lang) => load(p, host, lang),
      prepare: async () => {
        await openSettings();
        await page.locator(".account-notice .btn").click();
        await page.locator(".recovery-dialog").waitFor();
      },
    });
    await shootMatrix(page, {
      name: "account-settings-signed-in",
      load: (p, lang) => load(p, host, lang),
      prepare: openSettings,
    });
    await shootMatrix(page, {
      name: "account-signout",
      load: (p, lang) => load(p, host, lang),
      prepare: async () => {
        await openSettings();
        await page.locator(".account-buttons .btn-danger").click();
        await page.getByRole("alertdialog").waitFor();
      },
    });
  }, 300_000);
});
