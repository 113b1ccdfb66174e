// Attachments and the preview in Chromium against the test host: files come
// in through the host's dialog and drops, leave through its save dialog, and
// the preview frame runs nothing of a note while its buttons do the clicking.
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { crc32, deflateSync } from "node:zlib";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { type RunningTestHost, startTestHost } from "../ui/testing/testHost";
import { type Browser, launchBrowser } from "./browser";
import { type EditorPageBuild, buildEditorPage, openEditorPage, openNote as openIn } from "./editorPage";
import { axeFindings } from "./axe";
import { forgetNotices, noticeShown, recordNotices } from "./notices";
import { type LanguageName, shootMatrix } from "./screens";

let built: EditorPageBuild;
let host: RunningTestHost;
let browser: Browser;
let page: Page;
let folder: string;
let policy: string;

/** A PNG of a soft diagonal gradient, so that a screenshot shows a real picture. */
function gradientPng(width: number, height: number): Buffer {
  const raw = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y += 1) {
    const row = y * (width * 3 + 1);
    for (let x = 0; x < width; x += 1) {
      const t = (x + y) / (width + height);
      raw[row + 1 + x * 3] = Math.round(60 + 120 * t);
      raw[row + 2 + x * 3] = Math.round(140 + 60 * (1 - t));
      raw[row + 3 + x * 3] = Math.round(170 + 50 * t);
    }
  }
  const chunk = (type: string, data: Buffer) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, "ascii");
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
    return Buffer.concat([head, data, tail]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk("IHDR", header), chunk("IDAT", deflateSync(raw)), chunk("IEND", Buffer.alloc(0))]);
}

function file(name: string, content: Buffer | string): string {
  const path = join(folder, name);
  writeFileSync(path, content);
  return path;
}

async function control(what: string, body: unknown): Promise<void> {
  const response = await fetch(`${host.base}/control/${what}`, {
    method: "POST",
    headers: { "x-iw-token": host.token, "content-type": "application/json" },
    body: JSON.stringify(body),
  });
  expect(response.status, await response.clone().text()).toBe(200);
}

async function load(lang: LanguageName = "en"): Promise<void> {
  await openEditorPage(page, built, host, { lang, policy });
}

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), "iw-attach-e2e-"));
  built = await buildEditorPage();
  host = await startTestHost();
  // The harness is served under the application's own policy, which allows no frame sources.
  policy = (await fetch(`${host.base}/`)).headers.get("content-security-policy") ?? "";
  expect(policy).toContain("frame-src 'none'");
  browser = await launchBrowser();
  page = browser.context.pages()[0] ?? (await browser.context.newPage());
  await recordNotices(page);
  await load();
}, 120_000);

beforeEach(() => forgetNotices(page));

afterAll(async () => {
  await browser?.context.close();
  if (browser) rmSync(browser.userDataDir, { recursive: true, force: true });
  await host?.stop();
  built?.remove();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

const openNote = (fields: { title?: string; body?: string }) => openIn(page, fields);
const storedBody = async (id: string) => (await page.evaluate((noteId) => window.harness!.get(noteId), id))?.body;
const ids = (text: string | undefined) => [...(text ?? "").matchAll(/:\/([0-9a-f-]{36})/g)].map((m) => m[1]!);
const notice = (text: string) => noticeShown(page, text);

/** Attaches files through the editor's button and the host's open dialog; answers the note's stored body. */
async function attachByButton(id: string, ...paths: string[]): Promise<string> {
  await control("pick", paths);
  await page.getByRole("button", { name: "Add attachment…" }).click();
  await expect.poll(async () => ids(await storedBody(id)).length).toBeGreaterThanOrEqual(paths.length);
  return (await storedBody(id))!;
}

function frameProbe<T>(probe: (doc: Document) => T): Promise<T> {
  return page.evaluate(
    (source) => {
      const doc = document.querySelector<HTMLIFrameElement>(".pv-frame")!.contentDocument!;
      return new Function("doc", `return (${source})(doc)`)(doc) as T;
    },
    probe.toString(),
  );
}

async function showPreview(): Promise<void> {
  await page.getByRole("radio", { name: /^(Preview|Просмотр)$/ }).click();
  await page.locator(".pv-hit").first().waitFor();
}

describe("attaching files", () => {
  it("attaches picked files in turn at the caret the opening left, lists them in the strip, and saves one", async () => {
    const id = await openNote({ title: "Trip", body: "Photos:" });
    await page.getByRole("textbox", { name: "Title" }).focus();
    const body = await attachByButton(id, file("beach.png", gradientPng(8, 8)), file("plan.pdf", "%PDF-1.4 plan"));
    const [photo, plan] = ids(body);
    expect(body).toBe(`![beach.png](:/${photo})\n[plan.pdf](:/${plan})\nPhotos:`);
    await notice("Attached: beach.png, plan.pdf");

    const strip = page.getByRole("group", { name: "Attachments" });
    const chip = strip.getByRole("button", { name: /plan\.pdf/ });
    expect(await strip.getByRole("button").allTextContents()).toEqual([`beach.png${gradientPng(8, 8).length} B`, "plan.pdf13 B"]);
    expect(await chip.getAttribute("title")).toBe("Save as… · 13 B");

    const target = join(folder, "saved.pdf");
    await control("save", target);
    await chip.click();
    await notice("File saved");
    expect(readFileSync(target, "utf8")).toBe("%PDF-1.4 plan");
  });

  it("shows the overlay while files are dragged over the window and attaches them at the caret when dropped", async () => {
    const id = await openNote({ title: "Drop", body: "first\nsecond" });
    await page.locator(".cm-line", { hasText: "first" }).click();
    await page.keyboard.press("End");
    await control("drag-state", true);
    const overlay = page.locator(".ed-drop-overlay", { hasText: "Drop files to attach them to the note" });
    await overlay.waitFor();
    await control("drop", [file("notes.txt", "plain"), folder]);
    await overlay.waitFor({ state: "detached" });
    await expect.poll(async () => ids(await storedBody(id)).length).toBe(1);
    const [text] = ids(await storedBody(id));
    expect(await storedBody(id)).toBe(`first\n[notes.txt](:/${text})\nsecond`);
    await notice("Attached: notes.txt");
  });

  it("makes a new note of files dropped while no note is open, one reference to a paragraph", async () => {
    await page.evaluate(() => window.harness!.open(null));
    // Not by its text: the open note's "No notebook" holds those words too.
    await page.locator(".harness-empty").waitFor();
    await control("drop", [file("a.png", gradientPng(4, 4)), file("b.txt", "b")]);
    // The notice comes as the new note is asked for, and goes a few seconds later.
    await notice("Attached: a.png, b.txt");
    await page.locator(".cm-content").waitFor();
    const lines = await page.locator(".cm-line").allTextContents();
    expect(lines.join("\n")).toMatch(/^!\[a\.png\]\(:\/[0-9a-f-]{36}\)\n\n\[b\.txt\]\(:\/[0-9a-f-]{36}\)$/);
  });

  const blockers = {
    "a dialog is open": {
      on: async () => {
        await page.evaluate(() => window.harness!.dialog(true));
        await page.getByRole("dialog", { name: "A dialog" }).waitFor();
      },
      off: async () => {
        await page.keyboard.press("Escape");
        await page.getByRole("dialog").waitFor({ state: "detached" });
      },
    },
    "the application is locked": {
      on: () => page.evaluate(() => window.harness!.lock(true)),
      off: () => page.evaluate(() => window.harness!.lock(false)),
    },
  };

  it.each(Object.keys(blockers) as (keyof typeof blockers)[])(
    "ignores files dragged over the window and dropped on it while %s",
    async (blocker) => {
      const id = await openNote({ title: "Blocked", body: "text" });
      await blockers[blocker].on();
      await control("drag-state", true);
      await control("drop", [file("ignored.txt", "no")]);
      // Time for the events to cross the stream before the way is free again.
      await page.waitForTimeout(300);
      expect(await page.locator(".ed-drop-overlay").count()).toBe(0);
      await blockers[blocker].off();
      // Events arrive in order: once this drop is in, the one before it was not taken.
      await control("drop", [file("taken.txt", "yes")]);
      await expect.poll(async () => ids(await storedBody(id)).length).toBe(1);
      // Opening gave the editor the focus with the caret at the start.
      expect(await storedBody(id)).toMatch(/^\[taken\.txt\]\(:\/[0-9a-f-]{36}\)\ntext$/);
    },
  );

  it("tells of a file larger than the limit and attaches nothing", async () => {
    const id = await openNote({ title: "Big", body: "" });
    await control("pick", [file("huge.mov", Buffer.alloc(10 * 1024 * 1024 + 1))]);
    await page.getByRole("button", { name: "Add attachment…" }).click();
    await notice("huge.mov is larger than 10 MB");
    expect(await storedBody(id)).toBe("");
  });
});

describe("the preview", () => {
  it("shows images inline, toggles the checklist line clicked, opens web links through the host and saves files", async () => {
    const id = await openNote({ title: "Rich", body: "- [ ] milk\n- [x] bread\n\nSee [the site](https://example.com/page?a=1&b=2)." });
    await page.keyboard.press("Control+End");
    const body = await attachByButton(id, file("sky.png", gradientPng(40, 20)), file("list.csv", "a,b"));
    await showPreview();

    expect(await frameProbe((doc) => [...doc.images].map((img) => [img.alt, img.naturalWidth]))).toEqual([["sky.png", 40]]);
    expect(await frameProbe((doc) => doc.documentElement.lang)).toBe("en");

    // The second checkbox, on line 1, is unchecked by a click on its button.
    await page.locator(".pv-hit-task").nth(1).click();
    await expect.poll(() => storedBody(id)).toBe(body.replace("- [x] bread", "- [ ] bread"));
    await expect.poll(() => frameProbe((doc) => [...doc.querySelectorAll<HTMLInputElement>(".iw-task")].map((box) => box.checked))).toEqual([false, false]);
    // And checked again from the keyboard.
    await page.locator(".pv-hit-task").nth(1).focus();
    await page.keyboard.press("Space");
    await expect.poll(() => storedBody(id)).toBe(body);

    const opened = page.waitForRequest((request) => request.url().endsWith("/ipc/open_external"));
    await page.getByRole("button", { name: "https://example.com/page?a=1&b=2" }).click();
    expect(JSON.parse((await opened).postData() ?? "{}")).toEqual({ url: "https://example.com/page?a=1&b=2" });

    const target = join(folder, "list.csv");
    await control("save", target);
    const chipBox = await frameProbe((doc) => doc.querySelector(".iw-file")!.textContent);
    expect(chipBox).toBe("list.csv");
    const chip = page.locator(".pv-hit").last();
    await chip.click();
    await notice("File saved");
    expect(readFileSync(target, "utf8")).toBe("a,b");
    await page.getByRole("radio", { name: "Edit" }).click();
  });

  it.each([900, 1440])("starts the preview's text at the x of the editor's text at %i px", async (width) => {
    await page.setViewportSize({ width, height: 700 });
    await openNote({ title: "Aligned", body: "Body text" });
    const editorLeft = await page.evaluate(() => {
      const range = document.createRange();
      range.selectNodeContents(document.querySelector(".cm-line")!);
      return range.getBoundingClientRect().left;
    });
    await page.getByRole("radio", { name: "Preview" }).click();
    await page.locator(".pv-frame").waitFor();
    await expect
      .poll(() =>
        page.evaluate(() => {
          const frame = document.querySelector<HTMLIFrameElement>(".pv-frame")!;
          const text = frame.contentDocument?.querySelector("p");
          if (!text) return null;
          const range = frame.contentDocument!.createRange();
          range.selectNodeContents(text);
          return frame.getBoundingClientRect().left + range.getBoundingClientRect().left;
        }),
      )
      .toBeCloseTo(editorLeft, 0);
    await page.getByRole("radio", { name: "Edit" }).click();
    await page.setViewportSize({ width: 1180, height: 760 });
  });

  it("opens the note a link refers to, and shows an address the host cannot open", async () => {
    const other = await page.evaluate(() => window.harness!.create({ title: "Other note", body: "" }));
    await openNote({ title: "Links", body: `Go to [the other](:/${other}), not [nowhere](http://).` });
    await showPreview();
    // The host refuses an address it cannot read; the notice shows it.
    await page.getByRole("button", { name: "http://", exact: true }).click();
    await notice("http://");
    await page.locator(".pv-hit").first().click();
    await expect.poll(() => page.getByRole("textbox", { name: "Title" }).inputValue()).toBe("Other note");
    await page.getByRole("radio", { name: "Edit" }).click();
  });

  it("runs no script and loads nothing from outside, even for markup the renderer would never write", async () => {
    // Only what passed the policies reaches the network, and so the route.
    const outside: string[] = [];
    await page.route(/^https?:\/\/(?!127\.0\.0\.1)/, (route) => {
      outside.push(route.request().url());
      void route.abort();
    });
    await page.evaluate(() => {
      document.title = "untouched";
      window.harness!.frame(
        [
          "<script>parent.document.title = 'script ran'</script>",
          "<img src=x onerror=\"parent.document.title = 'handler ran'\">",
          "<svg><script>parent.document.title = 'svg script ran'</script></svg>",
          "<img src='https://example.com/tracker.png'>",
          "<a href=\"javascript:parent.document.title = 'link ran'\">link</a>",
          "<form action='https://example.com/'><button>send</button></form>",
          "<iframe src='https://example.com/'></iframe>",
          "<meta http-equiv='refresh' content='0; url=https://example.com/'>",
          "<p>text</p>",
        ].join(""),
      );
    });
    await page.locator(".pv-hit").first().waitFor();
    const frame = page.locator(".pv-frame");
    expect(await frame.getAttribute("sandbox")).toBe("allow-same-origin");
    expect(await frameProbe((doc) => doc.querySelector('meta[http-equiv="Content-Security-Policy"]')?.getAttribute("content"))).toBe(
      "default-src 'none'; img-src data: blob:; style-src 'unsafe-inline'",
    );
    await page.locator(".pv-hit").first().click();
    await page.waitForTimeout(300);
    expect(await page.title()).toBe("untouched");
    expect(outside).toEqual([]);
    expect(await page.evaluate(() => window.harness!.frameActions)).toEqual([{ kind: "none" }]);
    expect(await frameProbe((doc) => doc.body.textContent)).toContain("text");
    await page.unroute(/^https?:\/\/(?!127\.0\.0\.1)/);
    await load();
  });
});

describe("screenshots", () => {
  it("shoots the preview of a rich note and the attachment strip", async () => {
    const rich = [
      "# Weekend in the hills",
      "",
      "Packing list, *checked off* as we go:",
      "",
      "- [x] Boots and socks",
      "- [ ] Map of the **ridge path**",
      "- [ ] Water, 2 l each",
      "",
      "> The weather turns after three; start early.",
      "",
      "| Day | Distance | Climb |",
      "|-----|---------:|------:|",
      "| Sat | 14 km | 620 m |",
      "| Sun | 9 km | 310 m |",
      "",
      "Route notes: `gpx` file below, more at https://example.com/trails.",
      "",
    ].join("\n");
    const sky = file("ridge.png", gradientPng(620, 220));
    const route = file("ridge-route.gpx", "<gpx/>");
    const openRich = async (_page: Page, lang: LanguageName) => {
      await load(lang);
      const id = await openNote({ title: lang === "ru" ? "Выходные в горах" : "Weekend in the hills", body: rich });
      await page.getByRole("textbox", { name: lang === "ru" ? "Название" : "Title" }).focus();
      await control("pick", [sky, route]);
      await page.getByRole("button", { name: lang === "ru" ? "Добавить вложение…" : "Add attachment…" }).click();
      await expect.poll(async () => ids(await storedBody(id)).length).toBe(2);
      await page.locator(".att-chip").nth(1).waitFor();
    };
    const shots = await shootMatrix(page, {
      name: "preview",
      load: openRich,
      prepare: async () => {
        await showPreview();
        await page.waitForFunction(() => {
          const img = document.querySelector<HTMLIFrameElement>(".pv-frame")?.contentDocument?.images[0];
          return img?.complete === true && img.naturalWidth > 0;
        });
      },
      inspect: async (p, shot) => {
        if (shot.theme === "light") expect(await axeFindings(p)).toEqual([]);
      },
    });
    shots.push(
      ...(await shootMatrix(page, {
        name: "attachments-drop",
        load: openRich,
        prepare: async () => {
          await control("drag-state", true);
          await page.locator(".ed-drop-overlay").waitFor();
        },
      })),
    );
    expect(shots).toHaveLength(16);
    await control("drag-state", false);
    await load();
  });
});
