// The account management dialogs in Chromium, against the test host and a
// real sync server on loopback: each flow is checked on the server too, and
// each refusal shown is one the server really gives.
import { createHmac } from "node:crypto";
import { rmSync } from "node:fs";
import type { Locator, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { CloudSyncTarget } from "../core/sync/cloudTarget";
import { type RunningSyncServer, startSyncServer } from "../ui/testing/syncServer";
import { TEST_KDF, type TestDevice, startDevice, testEmail } from "../ui/testing/syncDevices";
import { type RunningTestHost, startTestHost } from "../ui/testing/testHost";
import { axeFindings } from "./axe";
import { type Browser, launchBrowser } from "./browser";
import { type ManagePageBuild, buildManagePage, harnessEvents, openManagePage, routeManagePage } from "./managePage";
import { type LanguageName, shootMatrix } from "./screens";
import { secretSet } from "./settingsPage";

const PASSWORD = "maple syrup on snow";
const THIS_DEVICE = { name: "Linux · 31.12", platform: "desktop" as const };
const PHONE = { name: "Phone", platform: "desktop" as const };

let browser: Browser;
let server: RunningSyncServer;
let host: RunningTestHost;
let other: TestDevice;
let built: ManagePageBuild;
let page: Page;
const problems: string[] = [];

beforeAll(async () => {
  [browser, server, built] = await Promise.all([launchBrowser(), startSyncServer(), buildManagePage()]);
  [host, other] = await Promise.all([startTestHost({ INKWARDEN_API_URL: server.url }), startDevice(server.url)]);
  page = await browser.context.newPage();
  page.on("pageerror", (e) => problems.push(e.message));
  await routeManagePage(page, built, host);
}, 120_000);

afterAll(async () => {
  await browser?.context.close();
  if (browser) rmSync(browser.userDataDir, { recursive: true, force: true });
  await Promise.all([host?.stop(), other?.stop()]);
  await server?.stop();
  built?.remove();
});

interface TestAccount {
  email: string;
  /** The session of the account's other device. */
  phoneToken: string;
  pageToken: string;
}

/** An account made on the "phone", with a second session for the page. */
async function account(tag: string): Promise<TestAccount> {
  const email = testEmail(tag);
  const up = await other.auth.signUp(email, PASSWORD, PHONE, { params: TEST_KDF });
  const mine = await other.auth.signIn(email, PASSWORD, THIS_DEVICE);
  return { email, phoneToken: up.token, pageToken: mine.token };
}

async function openFor(acct: TestAccount, lang: LanguageName = "en", options: { totp?: boolean } = {}) {
  await secretSet(host, "iw.uiPrefs.v1", JSON.stringify({ language: lang, checkUpdates: false }));
  await secretSet(host, "iw.session.v1", acct.pageToken);
  await openManagePage(page, host, acct.email, options);
}

const dialog = (name: string | RegExp): Locator => page.getByRole("dialog", { name });
const alertIn = (box: Locator) => box.getByRole("alert");

async function fill(box: Locator, values: Record<string, string>) {
  for (const [label, value] of Object.entries(values)) await box.getByLabel(label, { exact: true }).fill(value);
}

/** The code an authenticator app shows for a time step of a Base32 secret. */
function totpAt(secret: string, step: number): string {
  const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  let bits = "";
  for (const c of secret.replace(/[\s=]/g, "").toUpperCase()) bits += alphabet.indexOf(c).toString(2).padStart(5, "0");
  const key = Buffer.from(bits.match(/.{8}/g)!.map((byte) => parseInt(byte, 2)));
  const counter = Buffer.alloc(8);
  counter.writeBigUInt64BE(BigInt(step));
  const mac = createHmac("sha1", key).update(counter).digest();
  const offset = mac[mac.length - 1]! & 0x0f;
  return String((mac.readUInt32BE(offset) & 0x7fffffff) % 1_000_000).padStart(6, "0");
}

/**
 * Codes the server takes one after another: it refuses a step used before,
 * and accepts one step either side of the current one.
 */
function codes(secret: string) {
  let last = -Infinity;
  return () => {
    const step = Math.max(last + 1, Math.floor(Date.now() / 30_000) - 1);
    last = step;
    return totpAt(secret, step);
  };
}

const phoneClient = (acct: TestAccount) => other.auth.withToken(acct.phoneToken);

describe("changing the password", () => {
  it("refuses a wrong current password, a short or mismatched new one, then changes it while the other device keeps working", async () => {
    const acct = await account("pw");
    await openFor(acct);
    await page.locator(".open-password").click();
    const box = dialog("Change password");
    const next = "a brand new passphrase";
    const cases: [Record<string, string>, string][] = [
      [{ "Current password": "not my password", "New password": next, "Repeat new password": next }, "Wrong password"],
      [{ "Current password": PASSWORD, "New password": "short", "Repeat new password": "short" }, "At least 8 characters"],
      [{ "Current password": PASSWORD, "New password": next, "Repeat new password": `${next}!` }, "Passwords don’t match"],
    ];
    for (const [values, text] of cases) {
      await fill(box, values);
      await box.getByRole("button", { name: "Change password" }).click();
      await expect.poll(() => alertIn(box).textContent(), { timeout: 20_000 }).toBe(text);
    }
    await fill(box, { "Repeat new password": next });
    await box.getByRole("button", { name: "Change password" }).click();
    await box.waitFor({ state: "detached", timeout: 30_000 });
    await page.getByRole("status").filter({ hasText: "Password changed. Use the new password the next time you sign in." }).waitFor();
    expect(await harnessEvents(page)).toEqual(["passwordChanged:2", "password:true"]);

    // The phone's session outlives the change and still syncs.
    const phoneSync = new CloudSyncTarget({ baseUrl: other.apiUrl, fetch: other.fetch, token: acct.phoneToken });
    await expect(phoneSync.pull({ cursor: null, limit: 10 })).resolves.toMatchObject({ hasMore: false });
    await expect(other.auth.signIn(acct.email, PASSWORD, PHONE)).rejects.toMatchObject({ code: "wrong_password" });
    await expect(other.auth.signIn(acct.email, next, PHONE)).resolves.toMatchObject({ envelopeVersion: 2 });
  }, 120_000);
});

describe("two-factor authentication", () => {
  it("is turned on from the QR code's secret, then asked for at sign-in and at deletion, then turned off", async () => {
    const acct = await account("totp");
    await openFor(acct);
    await page.locator(".open-totp-on").click();
    const setup = dialog("Two-factor authentication");
    await setup.getByRole("img", { name: "QR code for the authenticator app" }).waitFor();
    const secret = (await setup.locator(".totp-secret-value").textContent())!.replace(/\s/g, "");
    expect(secret).toMatch(/^[A-Z2-7]{16,}$/);
    await browser.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: host.base });
    await setup.getByRole("button", { name: "Copy" }).click();
    await setup.getByRole("button", { name: "Copied" }).waitFor();
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(secret);
    // A selection of the grouped text is copied without the blanks, too.
    await page.evaluate(() => navigator.clipboard.writeText(""));
    await setup.locator(".totp-secret-value").selectText();
    await page.keyboard.press("Control+C");
    await expect.poll(() => page.evaluate(() => navigator.clipboard.readText())).toBe(secret);
    const code = codes(secret);

    await fill(setup, { "Code from the app": "000000" });
    await setup.getByRole("button", { name: "Turn on" }).click();
    await expect.poll(() => alertIn(setup).textContent()).toBe("Wrong code, or it was already used");
    await fill(setup, { "Code from the app": ` ${code()} ` });
    await setup.getByRole("button", { name: "Turn on" }).click();
    await setup.waitFor({ state: "detached" });
    expect(await phoneClient(acct).getAccount()).toMatchObject({ totpEnabled: true });

    await expect(other.auth.signIn(acct.email, PASSWORD, PHONE)).rejects.toMatchObject({ code: "totp_required" });
    await expect(other.auth.signIn(acct.email, PASSWORD, PHONE, { totp: code() })).resolves.toMatchObject({ envelopeVersion: 1 });

    // Deleting asks for the code the account now needs, and nothing is deleted without it.
    await page.locator(".open-delete").click();
    await page.getByRole("alertdialog", { name: "Delete account?" }).getByRole("button", { name: "Continue" }).click();
    const del = dialog("Delete account");
    await fill(del, { Password: PASSWORD });
    await del.getByRole("button", { name: "Delete permanently" }).click();
    await expect.poll(() => alertIn(del).textContent(), { timeout: 20_000 }).toBe("Enter the code from your authenticator app");
    await del.getByLabel("Code from the app").waitFor();
    await del.getByRole("button", { name: "Cancel" }).click();
    await del.waitFor({ state: "detached" });

    await page.locator(".open-totp-off").click();
    const off = dialog("Turn off two-factor authentication");
    // The password is checked first, so no code is spent on this one.
    await fill(off, { Password: "not my password", "Code from the app": "000000" });
    await off.getByRole("button", { name: "Turn off" }).click();
    await expect.poll(() => alertIn(off).textContent(), { timeout: 20_000 }).toBe("Wrong password");
    await fill(off, { Password: PASSWORD, "Code from the app": code() });
    await off.getByRole("button", { name: "Turn off" }).click();
    await off.waitFor({ state: "detached", timeout: 20_000 });
    expect(await phoneClient(acct).getAccount()).toMatchObject({ totpEnabled: false });
    expect(await harnessEvents(page)).toEqual(["totpOn:true", "delete:false", "totpOff:true"]);
  }, 120_000);

  it("tells when the server stops taking codes after too many wrong ones", async () => {
    const acct = await account("limit");
    await openFor(acct);
    await page.locator(".open-totp-on").click();
    const setup = dialog("Two-factor authentication");
    const turnOn = setup.getByRole("button", { name: "Turn on" });
    for (let attempt = 0; attempt < 5; attempt += 1) {
      await fill(setup, { "Code from the app": `00000${attempt}` });
      await turnOn.click();
      await expect.poll(() => alertIn(setup).textContent()).toBe("Wrong code, or it was already used");
    }
    await fill(setup, { "Code from the app": "123456" });
    await turnOn.click();
    await expect.poll(() => alertIn(setup).textContent()).toMatch(/^Too many attempts\. Try again in [1-5] min\.$/);
  }, 60_000);
});

describe("the device list", () => {
  it("disconnects another device, whose token is refused from then on, tells of one gone already, and then disconnects this one, which ends its sync", async () => {
    const acct = await account("devices");
    const tablet = await other.auth.signIn(acct.email, PASSWORD, { name: "Tablet", platform: "desktop" });
    await openFor(acct);
    await page.locator(".open-devices").click();
    const box = dialog("Devices");
    const rows = box.locator(".device-row");
    await expect.poll(async () => (await rows.locator(".device-name").allTextContents()).sort()).toEqual([
      "Linux · 31.12 — this device",
      "Phone",
      "Tablet",
    ]);
    await expect.poll(() => rows.locator(".device-sub").first().textContent()).toMatch(/^desktop · last seen \w+ \d+, \d{4}$/);

    // Gone meanwhile: said so, and the list catches up.
    await other.auth.withToken(tablet.token).revokeDevice(tablet.deviceId);
    await rows.filter({ hasText: /^Tablet/ }).getByRole("button", { name: "Disconnect" }).click();
    await page.getByRole("alertdialog", { name: "Disconnect device?" }).getByRole("button", { name: "Disconnect" }).click();
    await page.getByRole("alert").filter({ hasText: "Couldn’t disconnect: Device not found. It may already be disconnected." }).waitFor();
    await expect.poll(async () => (await rows.locator(".device-name").allTextContents()).sort()).toEqual([
      "Linux · 31.12 — this device",
      "Phone",
    ]);

    await rows.filter({ hasText: /^Phone/ }).getByRole("button", { name: "Disconnect" }).click();
    const ask = page.getByRole("alertdialog", { name: "Disconnect device?" });
    await expect.poll(() => ask.locator(".modal-text").textContent()).toBe("Device “Phone” will lose access to the account.");
    await ask.getByRole("button", { name: "Disconnect" }).click();
    await expect.poll(() => rows.locator(".device-name").allTextContents()).toEqual(["Linux · 31.12 — this device"]);
    await expect(phoneClient(acct).getAccount()).rejects.toMatchObject({ status: 401 });

    await rows.getByRole("button", { name: "Disconnect" }).click();
    await page.getByRole("alertdialog", { name: "Disconnect this device?" }).getByRole("button", { name: "Disconnect" }).click();
    await box.waitFor({ state: "detached" });
    expect(await harnessEvents(page)).toEqual(["signedOut:revoked", "devices:true"]);
    await expect(other.auth.withToken(acct.pageToken).listDevices()).rejects.toMatchObject({ status: 401 });
  }, 60_000);
});

describe("limits and usage", () => {
  it("shows the account's traffic, devices, attachments and history", async () => {
    const acct = await account("usage");
    await openFor(acct);
    await page.locator(".open-usage").click();
    const lines = dialog("Limits and usage").locator(".usage-lines li");
    await expect.poll(() => lines.allTextContents()).toEqual([
      expect.stringMatching(/^Traffic this month: [\d.]+ (B|KB) of [\d.]+ GB, resets on [A-Z][a-z]+ 1$/),
      "Devices: 2",
      expect.stringMatching(/^Attachments: 0 B of [\d.]+ GB \(0 files, up to 10 MB each\)$/),
      expect.stringMatching(/^Version history: \d+ days$/),
    ]);
    await page.keyboard.press("Escape");
    await dialog("Limits and usage").waitFor({ state: "detached" });
    expect(await page.evaluate(() => document.activeElement?.classList.contains("open-usage"))).toBe(true);
  }, 60_000);
});

describe("deleting the account", () => {
  it("warns first, refuses a wrong password, then deletes the account on the server and signs this device out", async () => {
    const acct = await account("delete");
    await openFor(acct);
    await page.locator(".open-delete").click();
    const warn = page.getByRole("alertdialog", { name: "Delete account?" });
    await expect.poll(() => warn.locator(".modal-text").textContent()).toContain(
      "permanently deleted from the Inkwarden Cloud server. They can’t be restored, even with the recovery key. Other devices will lose access.\n\nNotes on this device will stay",
    );
    await warn.getByRole("button", { name: "Continue" }).click();
    const box = dialog("Delete account");
    await fill(box, { Password: "not my password" });
    await box.getByRole("button", { name: "Delete permanently" }).click();
    await expect.poll(() => alertIn(box).textContent(), { timeout: 20_000 }).toBe("Wrong password");
    await fill(box, { Password: PASSWORD });
    await box.getByRole("button", { name: "Delete permanently" }).click();
    await box.waitFor({ state: "detached", timeout: 20_000 });
    await page.getByRole("status").filter({ hasText: "Account deleted. Data on the server has been deleted." }).waitFor();
    expect(await harnessEvents(page)).toEqual(["signedOut:deleted", "delete:true"]);

    await expect(other.auth.signIn(acct.email, PASSWORD, PHONE)).rejects.toMatchObject({ code: "wrong_password" });
    await expect(phoneClient(acct).getAccount()).rejects.toMatchObject({ code: "account_deleted" });
  }, 60_000);
});

describe("screenshots of the account management dialogs", () => {
  let acct: TestAccount;
  beforeAll(async () => {
    acct = await account("screens");
  }, 60_000);

  const STATES: { name: string; open: (p: Page) => Promise<void> }[] = [
    {
      name: "account-password",
      open: async (p) => {
        await p.locator(".open-password").click();
        await p.locator(".modal").waitFor();
      },
    },
    {
      name: "account-totp-setup",
      open: async (p) => {
        await p.locator(".open-totp-on").click();
        await p.locator(".qr-code").waitFor();
      },
    },
    {
      name: "account-totp-off",
      open: async (p) => {
        await p.locator(".open-totp-off").click();
        await p.locator(".modal").waitFor();
      },
    },
    {
      name: "account-devices",
      open: async (p) => {
        await p.locator(".open-devices").click();
        await p.locator(".device-row").nth(1).waitFor();
      },
    },
    {
      name: "account-usage",
      open: async (p) => {
        await p.locator(".open-usage").click();
        await p.locator(".usage-lines").waitFor();
      },
    },
    {
      name: "account-delete-warning",
      open: async (p) => {
        await p.locator(".open-delete").click();
        await p.locator(".modal").waitFor();
      },
    },
    {
      name: "account-delete-form",
      open: async (p) => {
        await p.locator(".open-delete").click();
        await p.locator(".modal .btn-danger").click();
        await p.locator(".modal input[type=password]").waitFor();
      },
    },
  ];

  it.each(STATES)("$name", async ({ name, open }) => {
    const findings: string[] = [];
    const written = await shootMatrix(page, {
      name,
      load: (p, lang) => openFor(acct, lang),
      prepare: open,
      inspect: async (p, shot) => {
        for (const finding of await axeFindings(p)) {
          findings.push(`${shot.theme}/${shot.lang}/${shot.width}: ${finding.id} ${finding.targets.join(", ")}`);
        }
      },
    });
    expect(written).toHaveLength(8);
    expect(findings).toEqual([]);
  }, 120_000);
});

describe("an unreachable server", () => {
  it("is said in the notice, the load failure and the form alike", async () => {
    const acct = await account("offline");
    await openFor(acct);
    await server.stop();
    const unreachable = "Can’t reach the server. Check your connection and try again.";

    await page.locator(".open-usage").click();
    const usage = dialog("Limits and usage");
    await expect.poll(() => alertIn(usage).locator("p").textContent()).toBe(`Could not load account details. ${unreachable}`);
    await alertIn(usage).getByRole("button", { name: "Try again" }).waitFor();
    await page.keyboard.press("Escape");

    await page.locator(".open-totp-on").click();
    await page.getByRole("alert").filter({ hasText: `Couldn’t start: ${unreachable}` }).waitFor();

    await page.locator(".open-password").click();
    const box = dialog("Change password");
    await fill(box, { "Current password": PASSWORD, "New password": "a brand new passphrase", "Repeat new password": "a brand new passphrase" });
    await box.getByRole("button", { name: "Change password" }).click();
    await expect.poll(() => alertIn(box).textContent()).toBe(unreachable);
    expect(problems).toEqual([]);
  }, 60_000);
});
