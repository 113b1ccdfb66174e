// The import dialog in Chromium against the test host: files are chosen
// through the host's pick control, read by the reader worker and written
// into the real store.
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, extname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { gzipSync, strToU8, zipSync } from "fflate";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { type RunningTestHost, startTestHost } from "../ui/testing/testHost";
import { type Browser, launchBrowser } from "./browser";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const HARNESS_DIR = join(root, "build/import-harness");
const TYPES: Record<string, string> = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css", ".wasm": "application/wasm" };

let host: RunningTestHost;
let browser: Browser;
let page: Page;
let dir: string;

async function control(what: string, body: unknown): Promise<void> {
  const response = await fetch(`${host.base}/control/${what}`, {
    method: "POST",
    headers: { "x-iw-token": host.token, "content-type": "application/json" },
    body: JSON.stringify(body),
  });
  expect(response.status).toBe(200);
}

function vault(notes: number): Uint8Array {
  const files: Record<string, Uint8Array> = { "v/img/p.png": new Uint8Array([0x89, 0x50, 0x4e, 0x47]) };
  for (let i = 0; i < notes; i++) files[`v/f${i % 10}/n${i}.md`] = strToU8(`---\ntags: [t${i % 3}]\n---\n![[p.png]] note ${i} ${"text ".repeat(300)}`);
  return zipSync(files);
}

function file(name: string, data: Uint8Array): string {
  const path = join(dir, name);
  writeFileSync(path, data);
  return path;
}

const row = (title: string) => page.locator(".import-kind", { hasText: title }).getByRole("button");
const notebookCount = () =>
  page.evaluate(async () => (await (window as unknown as { importProbe: { repo: { notebookTree(): Promise<unknown[]> } } }).importProbe.repo.notebookTree()).length);

beforeAll(async () => {
  const { build } = await import("vite");
  await build({ configFile: join(root, "importexport/dialog/harness/vite.config.ts"), logLevel: "warn" });
  host = await startTestHost();
  browser = await launchBrowser();
  dir = mkdtempSync(join(tmpdir(), "iw-import-e2e-"));
  const probe = await fetch(`${host.base}/?token=${host.token}`);
  const policy = probe.headers.get("content-security-policy") ?? "";
  await browser.context.route(`${host.base}/import-harness/**`, async (route) => {
    const path = new URL(route.request().url()).pathname.slice("/import-harness/".length) || "index.html";
    const target = resolve(HARNESS_DIR, path);
    if (!target.startsWith(HARNESS_DIR) || !existsSync(target) || !statSync(target).isFile()) return route.fulfill({ status: 404 });
    await route.fulfill({
      status: 200,
      headers: { "content-type": TYPES[extname(target)] ?? "application/octet-stream", "content-security-policy": policy },
      body: readFileSync(target),
    });
  });
  page = browser.context.pages()[0] ?? (await browser.context.newPage());
  // Every progress value the bar ever shows, however briefly.
  await page.addInitScript(() => {
    const seen: string[] = [];
    (window as unknown as { progressSeen: string[] }).progressSeen = seen;
    new MutationObserver(() => {
      const bar = document.querySelector("[role=progressbar][aria-valuemax]");
      if (bar) seen.push(`${bar.getAttribute("aria-valuenow")}/${bar.getAttribute("aria-valuemax")}`);
    }).observe(document, { subtree: true, childList: true, attributes: true });
  });
  await page.goto(`${host.base}/import-harness/index.html?token=${host.token}&lang=en`);
  await page.getByRole("dialog", { name: "Import notes" }).waitFor();
}, 120_000);

afterAll(async () => {
  await browser?.context.close();
  if (browser) rmSync(browser.userDataDir, { recursive: true, force: true });
  await host?.stop();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

describe("the import dialog", () => {
  it("imports a zipped folder, shows its progress and the summary, and goes back for more", async () => {
    await control("pick", [file("vault.zip", vault(400))]);
    await row("Markdown / Obsidian (.zip)").click();
    const dialog = page.getByRole("dialog", { name: "Import notes" });
    await dialog.getByRole("heading", { name: "Import complete" }).waitFor();
    const summary = await dialog.locator(".import-result-text").innerText();
    expect(summary).toMatch(/^Notes: 400\nNotebooks: 12\nAttachments: 1\nNew tags: 3\n\nEverything is in the notebook “Markdown — import \d+\/\d+\/\d{4}”\.$/);
    const seen = await page.evaluate(() => (window as unknown as { progressSeen: string[] }).progressSeen);
    expect(seen).toContain("400/400");
    await dialog.getByRole("button", { name: "Import more" }).click();
    await row("Markdown files (.md)").waitFor();
    expect(await notebookCount()).toBe(1);
  });

  it("imports an Evernote export read in pieces by the reader worker", async () => {
    const notes = Array.from(
      { length: 1500 },
      (_, i) => `<note><title>Trip ${i}</title><content><![CDATA[<en-note><div>${"Pack the tent and the map. ".repeat(40)}</div></en-note>]]></content><tag>trip</tag></note>`,
    );
    // Over 1.5 MB: the worker asks for a second piece and more.
    const path = file("Travel.enex", strToU8(`<?xml version="1.0" encoding="UTF-8"?>\n<en-export>${notes.join("\n")}</en-export>`));
    expect(statSync(path).size).toBeGreaterThan(1_500_000);
    const ranges: string[] = [];
    const listen = (request: import("playwright-core").Request) => {
      if (new URL(request.url()).pathname === "/ipc/read_import") ranges.push(request.postData() ?? "");
    };
    page.on("request", listen);
    await control("pick", [path]);
    await row("Evernote (.enex)").click();
    const dialog = page.getByRole("dialog", { name: "Import notes" });
    await dialog.getByRole("heading", { name: "Import complete" }).waitFor();
    page.off("request", listen);
    expect(await dialog.locator(".import-result-text").innerText()).toMatch(/^Notes: 1500\nNotebooks: 2\nAttachments: 0\nNew tags: 1\n/);
    expect(ranges.length).toBeGreaterThan(2);
    for (const body of ranges) expect(JSON.parse(body)).toMatchObject({ offset: expect.any(Number), length: expect.any(Number) });
    await dialog.getByRole("button", { name: "Import more" }).click();
  });

  it("says what a wrongly chosen file is, and writes nothing", async () => {
    const before = await notebookCount();
    await control("pick", [file("notes.tar.gz", gzipSync(strToU8("x")))]);
    await row("Markdown / Obsidian (.zip)").click();
    await expect
      .poll(() => page.getByRole("alert").innerText())
      .toBe("“notes.tar.gz”: this is a compressed gzip file, but a ZIP archive with Markdown is needed.");
    expect(await notebookCount()).toBe(before);
  });

  it("keeps the dialog open while an import runs, and a cancel leaves no notebook", async () => {
    const before = await notebookCount();
    await control("pick", [file("big.zip", vault(6000))]);
    await row("Markdown / Obsidian (.zip)").click();
    const dialog = page.getByRole("dialog", { name: "Import notes" });
    await expect.poll(() => row("Markdown / Obsidian (.zip)").innerText()).toBe("Importing…");
    expect(await row("Joplin (.jex)").isDisabled()).toBe(true);
    await page.keyboard.press("Escape");
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await expect.poll(() => row("Markdown / Obsidian (.zip)").innerText()).toBe("Choose file…");
    expect(await dialog.getByRole("heading", { name: "Import complete" }).count()).toBe(0);
    expect(await notebookCount()).toBe(before);
  });

  it("does nothing when the file dialog is cancelled", async () => {
    await control("pick", null);
    await row("Evernote (.enex)").click();
    await expect.poll(() => row("Evernote (.enex)").isEnabled()).toBe(true);
    expect(await page.getByRole("alert").count()).toBe(0);
  });
});
