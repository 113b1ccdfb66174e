// Prints how long exporting 10,000 notes with their attachments takes
// against the test host, from reading the store to the finished zip;
// asserts nothing about speed.
import { afterAll, beforeAll, it } from "vitest";
import { deriveKeySet } from "../core/keys/keySet";
import { initCrypto } from "../core/keys/sodium";
import { LocalStore } from "../core/store/localStore";
import { NotesRepo } from "../core/store/notesRepo";
import type { ImportBundle } from "../importexport/bundle";
import { type ExportSource, exportFiles, zipFiles } from "../importexport/export/markdownZip";
import { repoExportSource } from "../importexport/export/repoSource";
import { importBundle } from "../importexport/importBundle";
import { createPlatform } from "../ui/platform/platform";
import { createTestHostTransport } from "../ui/platform/testHostTransport";
import { type RunningTestHost, startTestHost } from "../ui/testing/testHost";

const NOTES = 10_000;
const IMAGES = 200;
const IMAGE_BYTES = 50_000;
const BODY_BYTES = 2048;
const NOTEBOOKS = 50;
const WORDS = "lorem ipsum dolor sit amet заметка проект встреча plan idea draft review budget".split(" ");

function seedBundle(): ImportBundle {
  let state = 7;
  const rnd = () => {
    state = (Math.imul(state, 1103515245) + 12345) >>> 0;
    return (state >>> 8) / 16777216;
  };
  const bundle: ImportBundle = { notebooks: [], notes: [], tags: [], resources: [], warnings: [] };
  for (let i = 0; i < NOTEBOOKS; i++) bundle.notebooks.push({ key: `nb${i}`, parentKey: i >= 10 ? `nb${i % 10}` : null, title: `Book ${i % 25}` });
  for (let i = 0; i < 20; i++) bundle.tags.push({ key: `t${i}`, name: `tag ${i}` });
  for (let i = 0; i < IMAGES; i++) {
    const data = new Uint8Array(IMAGE_BYTES);
    for (let k = 0; k < data.length; k++) data[k] = (rnd() * 256) | 0;
    bundle.resources.push({ key: `img${i}`, filename: `photo ${i % 50}.png`, mime: "image/png", data });
  }
  for (let i = 0; i < NOTES; i++) {
    let body = i % 50 === 0 ? `![](:/img${(i / 50) % IMAGES})\n\n` : "";
    while (body.length < BODY_BYTES) body += `${WORDS[(rnd() * WORDS.length) | 0]} `;
    bundle.notes.push({ key: `n${i}`, notebookKey: `nb${i % NOTEBOOKS}`, title: `Note ${i % 3000}`, body, tagKeys: [`t${i % 20}`, `t${(i * 7) % 20}`] });
  }
  return bundle;
}

let host: RunningTestHost;

beforeAll(async () => {
  await initCrypto();
  host = await startTestHost();
});

afterAll(async () => {
  await host?.stop();
});

it(`exports ${NOTES} notes and ${IMAGES} attachments from the test host`, async () => {
  const platform = createPlatform(createTestHostTransport(host.base, host.token));
  await platform.boot();
  const repo = new NotesRepo(await LocalStore.open(platform.driver), platform.blobs, deriveKeySet(new Uint8Array(32).fill(4)));
  await importBundle(repo, seedBundle(), "Seed");

  global.gc?.();
  const before = process.memoryUsage().rss;
  let peak = before;
  const sampler = setInterval(() => {
    peak = Math.max(peak, process.memoryUsage().rss);
  }, 20);
  const started = performance.now();
  const source = repoExportSource(repo);
  let itemsDone = 0;
  const timed: ExportSource = {
    items: async () => {
      const items = await source.items();
      itemsDone = performance.now();
      return items;
    },
    readAttachment: source.readAttachment,
  };
  const files = await exportFiles(timed);
  const filesDone = performance.now();
  const zip = await zipFiles(files, Date.now());
  const end = performance.now();
  peak = Math.max(peak, process.memoryUsage().rss);
  const seconds = (end - started) / 1000;
  clearInterval(sampler);
  const mb = (n: number) => (n / 1_048_576).toFixed(0);
  process.stdout.write(
    `export: ${NOTES} notes and ${IMAGES} attachments to a ${mb(zip.length)} MB zip in ${seconds.toFixed(2)} s, ` +
      `memory growth ${mb(peak - before)} MB peak RSS ` +
      `(read items ${((itemsDone - started) / 1000).toFixed(2)} s, attachments and texts ${((filesDone - itemsDone) / 1000).toFixed(2)} s, ` +
      `deflate ${((end - filesDone) / 1000).toFixed(2)} s)\n`,
  );
});
