// Prints how long an Evernote export of 10,000 notes with 500 images takes
// to import through the test host, and how much memory it took; asserts
// nothing about speed.
import { closeSync, mkdtempSync, openSync, rmSync, writeSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, it } from "vitest";
import { deriveKeySet } from "../core/keys/keySet";
import { initCrypto } from "../core/keys/sodium";
import { LocalStore } from "../core/store/localStore";
import { NotesRepo } from "../core/store/notesRepo";
import { md5 } from "@noble/hashes/legacy.js";
import { bytesToHex } from "@noble/hashes/utils.js";
import { importBundle } from "../importexport/importBundle";
import { type ImportPhase, runImport } from "../importexport/pipeline";
import { readInPage } from "../importexport/readerWorker";
import { createPlatform } from "../ui/platform/platform";
import { createTestHostTransport } from "../ui/platform/testHostTransport";
import { type RunningTestHost, startTestHost } from "../ui/testing/testHost";
import { mulberry32 } from "../core/store/testing";

const NOTES = 10_000;
const IMAGES = 500;
const IMAGE_BYTES = 50_000;
const CONTENT_BYTES = 2048;

const WORDS = "lorem ipsum dolor sit amet заметка проект встреча plan idea draft review budget".split(" ");

/** Writes the export to a file piece by piece and answers its size. */
function writeExport(path: string): number {
  const rnd = mulberry32(22);
  const fd = openSync(path, "w");
  let size = 0;
  const out = (s: string) => {
    size += writeSync(fd, s);
  };
  out('<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE en-export SYSTEM "http://xml.evernote.com/pub/evernote-export4.dtd">\n');
  out('<en-export export-date="20240101T000000Z" application="Evernote" version="10">\n');
  const everyImage = NOTES / IMAGES;
  for (let i = 0; i < NOTES; i++) {
    let content = `<div><b>Note ${i}</b></div><div><en-todo checked="${i % 2 === 0}"/>task ${i}</div><ul><li>one</li><li>two</li></ul>`;
    let image = "";
    if (i % everyImage === 0) {
      const bytes = new Uint8Array(IMAGE_BYTES);
      for (let k = 0; k < bytes.length; k++) bytes[k] = (rnd() * 256) | 0;
      const hash = bytesToHex(md5(bytes));
      content += `<div><en-media hash="${hash}" type="image/png"/></div>`;
      image = `<resource><data encoding="base64">${Buffer.from(bytes).toString("base64").replace(/(.{76})/g, "$1\n")}</data><mime>image/png</mime><resource-attributes><file-name>img${i}.png</file-name></resource-attributes></resource>`;
    }
    while (content.length < CONTENT_BYTES) content += `<div>${WORDS[(rnd() * WORDS.length) | 0]} ${WORDS[(rnd() * WORDS.length) | 0]} snake_case 1. *x*</div>`;
    out(
      `<note><title>Note ${i}</title><content><![CDATA[<?xml version="1.0" encoding="UTF-8"?><!DOCTYPE en-note SYSTEM "http://xml.evernote.com/pub/enml2.dtd"><en-note>${content}</en-note>]]></content>` +
        `<created>20240102T030405Z</created><updated>20240203T040506Z</updated><tag>t${i % 20}</tag><tag>area${i % 7}</tag>${image}</note>\n`,
    );
  }
  out("</en-export>\n");
  closeSync(fd);
  return size;
}

let host: RunningTestHost;
let dir: string;

beforeAll(async () => {
  await initCrypto();
  host = await startTestHost();
  dir = mkdtempSync(join(tmpdir(), "iw-enex-bench-"));
});

afterAll(async () => {
  await host?.stop();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

it(`imports an Evernote export of ${NOTES} notes and ${IMAGES} images through the test host`, async () => {
  const platform = createPlatform(createTestHostTransport(host.base, host.token));
  await platform.boot();
  const repo = new NotesRepo(await LocalStore.open(platform.driver), platform.blobs, deriveKeySet(new Uint8Array(32).fill(9)));
  const path = join(dir, "Notebook.enex");
  const size = writeExport(path);
  await fetch(`${host.base}/control/pick`, {
    method: "POST",
    headers: { "x-iw-token": host.token, "content-type": "application/json" },
    body: JSON.stringify([path]),
  });

  const phaseStart: Partial<Record<ImportPhase, number>> = {};
  global.gc?.();
  const before = process.memoryUsage();
  let peakRss = before.rss;
  const sampler = setInterval(() => {
    peakRss = Math.max(peakRss, process.memoryUsage().rss);
  }, 20);
  const started = performance.now();
  const outcome = await runImport(
    {
      files: platform.files,
      read: readInPage,
      write: (bundle, title, signal, progress) => importBundle(repo, bundle, title, { signal, progress }),
      texts: { tooBig: (n) => n, readFailed: (n, m) => `${n}: ${m}`, notebookTitle: (s, d) => `${s} — import ${d}` },
      language: "en",
    },
    "enex",
    new AbortController().signal,
    (p) => {
      phaseStart[p.phase] ??= performance.now();
    },
  );
  const seconds = (performance.now() - started) / 1000;
  clearInterval(sampler);
  if (outcome.status !== "done") throw new Error(`import ended ${outcome.status}`);
  const s = (from: number | undefined, to: number | undefined) => (((to ?? 0) - (from ?? 0)) / 1000).toFixed(2);
  const end = started + seconds * 1000;
  const mb = (n: number) => (n / 1_048_576).toFixed(0);
  process.stdout.write(
    [
      `enex import: ${outcome.result.notes} notes, ${outcome.result.attachments} attachments, ${outcome.result.tags} tags ` +
        `from a ${mb(size)} MB export in ${seconds.toFixed(2)} s ` +
        `(read ${s(started, phaseStart.converting)} s, parse+convert ${s(phaseStart.converting, phaseStart.writing)} s, write ${s(phaseStart.writing, end)} s)`,
      `enex import: memory growth ${mb(peakRss - before.rss)} MB peak RSS over the start, warnings ${outcome.result.warnings.length}`,
    ].join("\n") + "\n",
  );
});
