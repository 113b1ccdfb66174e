// Evernote exports read through the host a piece at a time: the file never
// comes whole, each piece is asked for only once the reader has used the one
// before, and the result is the same as reading the bytes whole.
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { md5 } from "@noble/hashes/legacy.js";
import { bytesToHex } from "@noble/hashes/utils.js";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { deriveKeySet } from "../core/keys/keySet";
import { initCrypto } from "../core/keys/sodium";
import { LocalStore } from "../core/store/localStore";
import { NotesRepo } from "../core/store/notesRepo";
import type { Platform } from "../ui/platform/types";
import { useFileHost } from "../ui/testing/fileHost";
import { type BundleParts, type ImportBundle, emptyBundle, isBundle } from "./bundle";
import { readEnex } from "./enex/reader";
import { importBundle } from "./importBundle";
import { type ImportDeps, type ImportProgress, runImport } from "./pipeline";
import { type ReadMessage, workerMessageHandler } from "./readerProtocol";
import { type ReaderWorker, createWorkerStreamReader, readInPage } from "./readerWorker";

const PIECE = 64 * 1024;
const hostFiles = useFileHost();
let platform: Platform;
let repo: NotesRepo;
let dir: string;

/** The worker's own message handling, run in this thread; messages are cloned and their buffers moved, as between threads. */
class InProcessWorker implements ReaderWorker {
  terminated = false;
  private readonly listeners: ((event: Event) => void)[] = [];
  private readonly handle = workerMessageHandler((answer: ReadMessage, transfer?: Transferable[]) => {
    const data = structuredClone(answer, { transfer: (transfer ?? []) as Transferable[] });
    queueMicrotask(() => {
      if (this.terminated) return;
      for (const l of this.listeners) l(new MessageEvent("message", { data }));
    });
  });
  addEventListener(type: string, listener: (event: Event) => void): void {
    if (type === "message") this.listeners.push(listener);
  }
  postMessage(message: unknown, transfer: Transferable[] = []): void {
    const data = structuredClone(message, { transfer });
    if (!this.terminated) queueMicrotask(() => this.handle(data));
  }
  terminate(): void {
    this.terminated = true;
  }
}

/** About 1.4 MB: 600 notes of text, every 50th with an image; one image is carried twice. */
function enexText(): string {
  const parts = ['<?xml version="1.0" encoding="UTF-8"?>\n<en-export application="Evernote">\n'];
  for (let i = 0; i < 600; i++) {
    let media = "";
    let resource = "";
    if (i % 50 === 0) {
      const bytes = new Uint8Array(3000).map((_, k) => (k * 7 + (i === 50 ? 0 : i)) & 0xff);
      media = `<en-media hash="${bytesToHex(md5(bytes))}" type="image/png"/>`;
      resource = `<resource><data encoding="base64">${Buffer.from(bytes).toString("base64")}</data><mime>image/png</mime></resource>`;
    }
    const words = `Заметка ${i}: plan the garden &amp; buy bulbs. `.repeat(40);
    parts.push(
      `<note><title>Note ${i}</title><content><![CDATA[<en-note><div>${words}</div><div><en-todo checked="true"/>done</div>${media}</en-note>]]></content>` +
        `<created>20240102T030405Z</created><tag>t${i % 5}</tag>${resource}</note>\n`,
    );
  }
  parts.push("</en-export>\n");
  return parts.join("");
}

const pick = (paths: string[]) => hostFiles.control("pick", paths);

interface Log {
  token: string | null;
  whole: number;
  pieces: [offset: number, length: number][];
  /** How far the reader said it had read when each piece was asked for. */
  readAtAsk: number[];
}

function deps(log: Log, captured: ImportBundle[]): ImportDeps {
  let reported = 0;
  return {
    files: {
      pickImport: async (kind) => {
        const picked = await platform.files.pickImport(kind);
        log.token = picked[0]?.token ?? null;
        return picked;
      },
      readImport: (token) => {
        log.whole += 1;
        return platform.files.readImport(token);
      },
      readImportPart: (token, offset, length) => {
        log.pieces.push([offset, length]);
        log.readAtAsk.push(reported);
        return platform.files.readImportPart(token, offset, length);
      },
    },
    read: readInPage,
    readStream: (kind, file, options, signal) => {
      const stream = createWorkerStreamReader(() => new InProcessWorker(), PIECE);
      const progress = options.progress;
      return stream(kind, file, { ...options, progress: (done, total) => ((reported = done), progress?.(done, total)) }, signal);
    },
    write: async (source, title, signal, progress) => {
      if (isBundle(source)) {
        captured.push(source);
        return importBundle(repo, source, title, { signal, progress });
      }
      const joined = emptyBundle();
      captured.push(joined);
      async function* kept(): AsyncGenerator<ImportBundle> {
        for await (const part of source as BundleParts) {
          for (const key of ["notebooks", "notes", "tags", "resources", "warnings"] as const) {
            (joined[key] as unknown[]).push(...part[key]);
          }
          yield part;
        }
      }
      return importBundle(repo, kept(), title, { signal, progress });
    },
    texts: { tooBig: (n) => `too big: ${n}`, readFailed: (n, m) => `Could not read “${n}”: ${m}`, notebookTitle: (s, d) => `${s} ${d}` },
    language: "en",
    sleep: async () => {},
  };
}

const freshLog = (): Log => ({ token: null, whole: 0, pieces: [], readAtAsk: [] });

/** The host no longer knows the picked file. */
async function expectLetGo(log: Log): Promise<void> {
  await expect(platform.files.readImportPart(log.token as string, 0, 1)).rejects.toThrow("unknown file token");
}

beforeAll(async () => {
  await initCrypto();
  platform = hostFiles.platform;
  dir = mkdtempSync(join(tmpdir(), "iw-enex-stream-"));
}, 30_000);

afterAll(() => {
  if (dir) rmSync(dir, { recursive: true, force: true });
});

beforeEach(async () => {
  await hostFiles.freshDatabase();
  repo = new NotesRepo(await LocalStore.open(platform.driver), platform.blobs, deriveKeySet(new Uint8Array(32).fill(4)));
});

describe("an Evernote export read in pieces", () => {
  it("asks for each piece only after the reader used the one before, and reads what a whole read reads", async () => {
    const path = join(dir, "Garden.enex");
    writeFileSync(path, enexText());
    const size = readFileSync(path).length;
    await pick([path]);
    const log = freshLog();
    const captured: ImportBundle[] = [];
    const seen: ImportProgress[] = [];
    const outcome = await runImport(deps(log, captured), "enex", new AbortController().signal, (p) => seen.push(p));
    expect(outcome.status).toBe("done");
    // Counted in bytes, not notes: the dialog shows the bar without "n of N notes".
    expect(seen.filter((p) => p.done !== undefined && p.phase === "converting").at(-1)).toEqual({ phase: "converting", done: size, total: size, unit: "bytes" });

    expect(log.whole).toBe(0);
    const [head, ...rest] = log.pieces;
    expect(head).toEqual([0, 4096]);
    expect(rest.length).toBe(Math.ceil(size / PIECE));
    rest.forEach(([offset, length], k) => expect([offset, length]).toEqual([k * PIECE, PIECE]));
    // Everything before a piece was parsed before it was asked for: one piece at a time in memory.
    expect(log.readAtAsk.slice(1)).toEqual(rest.map(([offset]) => offset));
    // The last piece reached the end: the host has let the file go.
    await expectLetGo(log);

    const whole = await readEnex([{ name: "Garden.enex", data: new Uint8Array(readFileSync(path)) }], {
      language: "en",
      notebookTitle: "Garden",
    });
    const bundle = captured[0]!;
    expect(bundle.notes.length).toBe(600);
    expect(bundle.resources.length).toBe(11);
    expect(bundle).toEqual(whole);
  }, 60_000);

  it("reads no further ahead of a slow writer than a couple of parts", async () => {
    const path = join(dir, "Slow.enex");
    writeFileSync(path, enexText());
    await pick([path]);
    const log = freshLog();
    const d = deps(log, []);
    let taken = 0;
    const ahead: number[] = [];
    const readPart = d.files.readImportPart!;
    d.files.readImportPart = (token, offset, length) => {
      ahead.push(log.pieces.length - taken);
      return readPart(token, offset, length);
    };
    d.write = (source, title, signal) => {
      async function* slowly(): AsyncGenerator<ImportBundle> {
        for await (const part of source as BundleParts) {
          taken += 1;
          await new Promise((resolve) => setTimeout(resolve, 5));
          yield part;
        }
      }
      return importBundle(repo, slowly(), title, { signal });
    };
    expect(await runImport(d, "enex", new AbortController().signal)).toMatchObject({ status: "done", result: { notes: 600 } });
    expect(log.pieces.length).toBeGreaterThan(20);
    // The start, a piece in the worker and the parts waiting for the writer.
    expect(Math.max(...ahead)).toBeLessThanOrEqual(5);
  }, 60_000);

  it("reads a small export with its first piece alone", async () => {
    const path = join(dir, "Tiny.enex");
    writeFileSync(path, '<en-export><note><title>One</title><content><![CDATA[<en-note>hello</en-note>]]></content></note></en-export>');
    await pick([path]);
    const log = freshLog();
    const captured: ImportBundle[] = [];
    expect((await runImport(deps(log, captured), "enex", new AbortController().signal)).status).toBe("done");
    expect(log.pieces).toEqual([[0, 4096]]);
    expect(captured[0]!.notes.map((n) => [n.title, n.body])).toEqual([["One", "hello"]]);
  });

  it.each([
    ["a file that is not an export", "Notes.enex", "x".repeat(10_000), "“Notes.enex”: this is a text file, but an Evernote export (.enex) is needed."],
    ["an export that is not UTF-8", "Bad.enex", Buffer.concat([Buffer.from(`<en-export>${" ".repeat(9000)}`), Buffer.from([0xff, 0xfe]), Buffer.from("</en-export>")]), "Cannot read the ENEX file: it is not valid UTF-8 text"],
  ])("fails for %s and lets the file go", async (_, name, content, message) => {
    const path = join(dir, name);
    writeFileSync(path, content);
    await pick([path]);
    const log = freshLog();
    await expect(runImport(deps(log, []), "enex", new AbortController().signal)).rejects.toThrow(message);
    await expectLetGo(log);
  });

  it("stops when cancelled between pieces, writes nothing and lets the file go", async () => {
    const path = join(dir, "Big.enex");
    writeFileSync(path, enexText());
    await pick([path]);
    const log = freshLog();
    const control = new AbortController();
    const d = deps(log, []);
    const readPart = d.files.readImportPart!;
    let releasedWith: number | null = null;
    d.files.readImportPart = async (token, offset, length) => {
      if (log.pieces.length === 4) control.abort();
      const piece = await readPart(token, offset, length);
      if (control.signal.aborted) releasedWith = offset;
      return piece;
    };
    expect(await runImport(d, "enex", control.signal)).toEqual({ status: "cancelled" });
    expect(releasedWith).toBe(readFileSync(path).length);
    await expectLetGo(log);
    expect(await repo.notebookTree()).toEqual([]);
  });
});
