// Prints how much memory reading a large Evernote export takes through the
// test host, read whole and read a piece at a time, before anything is
// written: the file's bytes, the heap, and the bundle that stays for the
// write. Asserts nothing.
import { closeSync, mkdtempSync, openSync, rmSync, writeSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, it } from "vitest";
import { readEnex, readEnexFile } from "../importexport/enex/reader";
import { createPlatform } from "../ui/platform/platform";
import { createTestHostTransport } from "../ui/platform/testHostTransport";
import type { Platform } from "../ui/platform/types";
import { type RunningTestHost, startTestHost } from "../ui/testing/testHost";

const NOTES = 12_000;
const CONTENT_BYTES = 5_000;

let host: RunningTestHost;
let platform: Platform;
let dir: string;

/** Notes of plain text with a little markup; answers the file's size. */
function writeExport(path: string): number {
  const fd = openSync(path, "w");
  let size = 0;
  const out = (s: string) => {
    size += writeSync(fd, s);
  };
  out('<?xml version="1.0" encoding="UTF-8"?>\n<en-export application="Evernote">\n');
  const line = "<div>plan the garden, buy bulbs, заметка о проекте, draft the budget review</div>";
  const content = line.repeat(Math.ceil(CONTENT_BYTES / line.length));
  for (let i = 0; i < NOTES; i++) {
    out(`<note><title>Note ${i}</title><content><![CDATA[<en-note>${content}</en-note>]]></content><tag>t${i % 20}</tag></note>\n`);
  }
  out("</en-export>\n");
  closeSync(fd);
  return size;
}

async function pick(path: string): Promise<{ token: string; size: number }> {
  await fetch(`${host.base}/control/pick`, {
    method: "POST",
    headers: { "x-iw-token": host.token, "content-type": "application/json" },
    body: JSON.stringify([path]),
  });
  const [entry] = await platform.files.pickImport("enex");
  return entry!;
}

interface Growth {
  /** Peak of bytes outside the JavaScript heap (the file's bytes, the pieces). */
  buffersMb: number;
  /** Peak of the heap, garbage not yet collected included. */
  heapMb: number;
  /** What is left after a collection: the bundle. */
  retainedMb: number;
  seconds: number;
  notes: number;
}

/** The peaks over the start while `work` runs, and what its answer keeps. */
async function growth(work: () => Promise<{ notes: unknown[] }>): Promise<Growth> {
  global.gc?.();
  const before = process.memoryUsage();
  let heap = before.heapUsed;
  let buffers = before.arrayBuffers;
  const sample = () => {
    const m = process.memoryUsage();
    heap = Math.max(heap, m.heapUsed);
    buffers = Math.max(buffers, m.arrayBuffers);
  };
  const sampler = setInterval(sample, 5);
  const started = performance.now();
  const result = await work();
  const seconds = (performance.now() - started) / 1000;
  sample();
  clearInterval(sampler);
  global.gc?.();
  const after = process.memoryUsage();
  const mb = (n: number) => n / 1_048_576;
  return {
    buffersMb: mb(buffers - before.arrayBuffers),
    heapMb: mb(heap - before.heapUsed),
    retainedMb: mb(after.heapUsed + after.arrayBuffers - before.heapUsed - before.arrayBuffers),
    seconds,
    notes: result.notes.length,
  };
}

beforeAll(async () => {
  host = await startTestHost();
  platform = createPlatform(createTestHostTransport(host.base, host.token));
  await platform.boot();
  dir = mkdtempSync(join(tmpdir(), "iw-enex-memory-"));
});

afterAll(async () => {
  await host?.stop();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

it(`reads an Evernote export of ${NOTES} notes whole and in pieces, and prints the memory each takes`, async () => {
  const path = join(dir, "Large.enex");
  const size = writeExport(path);
  const options = { language: "en" as const, notebookTitle: "Large" };

  const whole = await growth(async () => {
    const { token } = await pick(path);
    return readEnex([{ name: "Large.enex", data: await platform.files.readImport(token) }], options);
  });
  const pieces = await growth(async () => {
    const { token, size: fileSize } = await pick(path);
    return readEnexFile({ name: "Large.enex", size: fileSize, read: (o, l) => platform.files.readImportPart(token, o, l) }, options);
  });
  const mb = (n: number) => n.toFixed(0);
  const line = (name: string, g: Growth) =>
    `enex memory:   ${name} peak buffers ${mb(g.buffersMb)} MB, peak heap ${mb(g.heapMb)} MB, kept ${mb(g.retainedMb)} MB, ${g.seconds.toFixed(2)} s`;
  process.stdout.write(
    [
      `enex memory: a ${mb(size / 1_048_576)} MB export of ${whole.notes} notes, over the start${global.gc ? "" : " (run with --expose-gc for exact figures)"}:`,
      line("read whole:    ", whole),
      line("read in pieces:", pieces),
    ].join("\n") + "\n",
  );
});
