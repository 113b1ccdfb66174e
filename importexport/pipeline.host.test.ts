// One import from the host's file dialog to the real store: the picks are
// queued through the test host's control endpoint, like a user choosing files.
import { mkdtempSync, rmSync, truncateSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { gzipSync, strToU8, zipSync } from "fflate";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { type KeySet, deriveKeySet } from "../core/keys/keySet";
import { initCrypto } from "../core/keys/sodium";
import type { NoteItem, ResourceItem } from "../core/store/item";
import { LocalStore } from "../core/store/localStore";
import { NotesRepo } from "../core/store/notesRepo";
import { seededRandom } from "../core/store/testing";
import type { Platform } from "../ui/platform/types";
import { useFileHost } from "../ui/testing/fileHost";
import type { ImportBundle } from "./bundle";
import { ImportError } from "./errors";
import { importBundle } from "./importBundle";
import { type ImportDeps, type ImportProgress, runImport } from "./pipeline";
import { readInPage } from "./readerWorker";

const T0 = Date.UTC(2026, 11, 31, 9, 0);
const hostFiles = useFileHost();
let platform: Platform;
let keys: KeySet;
let repo: NotesRepo;
let dir: string;

beforeAll(async () => {
  await initCrypto();
  keys = deriveKeySet(new Uint8Array(32).fill(3));
  platform = hostFiles.platform;
  dir = mkdtempSync(join(tmpdir(), "iw-import-"));
}, 30_000);

afterAll(() => {
  if (dir) rmSync(dir, { recursive: true, force: true });
});

beforeEach(async () => {
  await hostFiles.freshDatabase();
  repo = new NotesRepo(await LocalStore.open(platform.driver), platform.blobs, keys, { now: () => T0, random: seededRandom(11) });
});

const pick = (paths: string[] | null) => hostFiles.control("pick", paths);

function file(name: string, data: Uint8Array | string): string {
  const path = join(dir, name);
  writeFileSync(path, data);
  return path;
}

function deps(): ImportDeps {
  return {
    files: platform.files,
    read: readInPage,
    write: (bundle, title, signal, progress) => importBundle(repo, bundle, title, { now: () => T0, signal, progress }),
    texts: {
      tooBig: (name, limit) => `“${name}” is larger than ${limit / 1_048_576} MB.`,
      readFailed: (name, message) => `Could not read “${name}”: ${message}`,
      notebookTitle: (source, date) => `${source} — import ${date}`,
    },
    language: "en",
    now: () => T0,
    sleep: async () => {},
  };
}

const png = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 1, 2, 3]);
const vault = () =>
  zipSync({
    "Vault/Work/plan.md": strToU8("---\ntitle: The plan\ntags: [Work]\n---\n![[diagram.png]] see [[ideas]] and :/nothing"),
    "Vault/Work/img/diagram.png": png,
    "Vault/ideas.md": strToU8("#work #later"),
    "Vault/.obsidian/app.json": strToU8("{}"),
  });

async function notes(): Promise<NoteItem[]> {
  return (await repo.store.listCurrent("note")) as NoteItem[];
}

describe("importing through the host", () => {
  it("writes a zipped vault into a new notebook with its tree, tags and attachment", async () => {
    await pick([file("vault.zip", vault())]);
    const seen: ImportProgress[] = [];
    const outcome = await runImport(deps(), "mdzip", new AbortController().signal, (p) => seen.push(p));
    expect(outcome).toEqual({
      status: "done",
      result: { notes: 2, notebooks: 3, attachments: 1, tags: 2, warnings: [], title: "Markdown — import 12/31/2026" },
    });
    expect(seen).toContainEqual({ phase: "converting", done: 2, total: 2 });

    const tree = await repo.notebookTree();
    expect(tree.map((n) => n.notebook.title)).toEqual(["Markdown — import 12/31/2026"]);
    expect(tree[0]!.children.map((n) => n.notebook.title)).toEqual(["Vault"]);
    const vaultNode = tree[0]!.children[0]!;
    expect(vaultNode.children.map((n) => n.notebook.title)).toEqual(["Work"]);

    const plan = (await notes()).find((n) => n.title === "The plan")!;
    expect(plan.notebookId).toBe(vaultNode.children[0]!.notebook.id);
    const [resource] = (await repo.store.listCurrent("resource")) as ResourceItem[];
    expect(plan.body).toBe(`![](:/${resource!.id}) see [[ideas]] and :/nothing`);
    expect((await repo.getAttachmentData(resource!.id))?.data).toEqual(png);
    expect((await repo.listTags()).map((t) => t.name).sort()).toEqual(["Work", "later"]);
    expect((await repo.store.listPendingIds()).length).toBe(3 + 2 + 2 + 1);
  });

  it("makes a second notebook on a second import, and no duplicate tags", async () => {
    const path = file("vault.zip", vault());
    await pick([path]);
    await runImport(deps(), "mdzip", new AbortController().signal);
    await pick([path]);
    const again = await runImport(deps(), "mdzip", new AbortController().signal);
    expect(again).toMatchObject({ status: "done", result: { tags: 0, notes: 2 } });
    expect((await repo.notebookTree()).length).toBe(2);
    expect((await repo.listTags()).length).toBe(2);
  });

  it("reads several picked Markdown files as one flat folder", async () => {
    await pick([file("one.md", "# One\n#x"), file("two.markdown", "two")]);
    const outcome = await runImport(deps(), "md", new AbortController().signal);
    expect(outcome).toMatchObject({ status: "done", result: { notes: 2, notebooks: 1, tags: 1 } });
    expect((await notes()).map((n) => n.title).sort()).toEqual(["one", "two"]);
  });

  it("does nothing when the dialog is cancelled", async () => {
    await pick(null);
    expect(await runImport(deps(), "mdzip", new AbortController().signal)).toEqual({ status: "none" });
  });

  it.each([
    ["a gzip file picked as a zipped folder", "vault.tar.gz", gzipSync(strToU8("x")), "mdzip",
      "“vault.tar.gz”: this is a compressed gzip file, but a ZIP archive with Markdown is needed."],
    ["a broken zip", "broken.zip", vault().subarray(0, 200), "mdzip", /^Cannot read zip archive: /],
  ] as const)("fails on %s and writes nothing", async (_, name, data, kind, message) => {
    await pick([file(name, data)]);
    const error: unknown = await runImport(deps(), kind, new AbortController().signal).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ImportError);
    expect((error as Error).message).toMatch(message);
    expect(await repo.store.listCurrent("notebook")).toEqual([]);
  });

  it("refuses picked files that together pass the limit, naming them all", async () => {
    const paths = ["a.md", "b.md", "c.md"].map((n) => {
      const p = file(n, "");
      truncateSync(p, 80 * 1_048_576);
      return p;
    });
    await pick(paths);
    await expect(runImport(deps(), "md", new AbortController().signal)).rejects.toThrow("“a.md, b.md, c.md” is larger than 200 MB.");
  });

  it("leaves nothing behind when cancelled while writing", async () => {
    await pick([file("vault.zip", vault())]);
    const control = new AbortController();
    const outcome = await runImport(deps(), "mdzip", control.signal, (p) => {
      if (p.phase === "writing" && p.done === 1) control.abort();
    });
    expect(outcome).toEqual({ status: "cancelled" });
    for (const type of ["note", "notebook", "tag", "resource"] as const) expect(await repo.store.listCurrent(type)).toEqual([]);
  });
});

describe("writing a bundle", () => {
  const bundle = (over: Partial<ImportBundle>): ImportBundle => ({ notebooks: [], notes: [], tags: [], resources: [], warnings: [], ...over });

  it("skips attachments over 50 MiB and warns about those over 10 MiB", async () => {
    const result = await importBundle(
      repo,
      bundle({
        warnings: ["from the reader"],
        resources: [
          { key: "big", filename: "big.mov", mime: "video/quicktime", data: new Uint8Array(60 * 1_048_576) },
          { key: "mid", filename: "mid.mov", mime: "video/quicktime", data: new Uint8Array(20 * 1_048_576) },
        ],
        notes: [{ key: "n", notebookKey: null, title: "n", body: "[a](:/big) [b](:/mid)", tagKeys: [] }],
      }),
      "T",
    );
    expect(result.attachments).toBe(1);
    expect(result.warnings).toEqual([
      "from the reader",
      "attachment too large, skipped: big.mov",
      "attachment over 10485760 bytes stays on this device only (not synced): mid.mov",
    ]);
    const [resource] = (await repo.store.listCurrent("resource")) as ResourceItem[];
    expect((await notes())[0]!.body).toBe(`[a](:/big) [b](:/${resource!.id})`);
  });

  const picture = (n: number, size = 3000) => Uint8Array.from({ length: size }, (_, i) => (i * 7 + n) & 0xff);

  it("stores many attachments side by side, the same content once, each readable by its note", async () => {
    let running = 0;
    let most = 0;
    const puts: string[] = [];
    const watched = new NotesRepo(repo.store, {
      ...platform.blobs,
      put: async (id, bytes) => {
        puts.push(id);
        most = Math.max(most, ++running);
        try {
          await platform.blobs.put(id, bytes);
        } finally {
          running--;
        }
      },
    }, keys, { now: () => T0, random: seededRandom(12) });
    const resources = Array.from({ length: 9 }, (_, i) => ({ key: `r${i}`, filename: `r${i}.png`, mime: "image/png", data: picture(i % 8) }));
    const result = await importBundle(
      watched,
      bundle({ resources, notes: [{ key: "n", notebookKey: null, title: "n", body: resources.map((r) => `![](:/${r.key})`).join(" "), tagKeys: [] }] }),
      "T",
    );
    expect(result.attachments).toBe(9);
    expect([new Set(puts).size, puts.length]).toEqual([8, 8]);
    expect(most).toBeGreaterThan(1);
    const [note] = await notes();
    const ids = [...note!.body.matchAll(/:\/([0-9a-f-]{36})/g)].map((m) => m[1]!);
    const data = await Promise.all(ids.map((id) => watched.getAttachmentData(id)));
    expect(data.map((d) => d?.data)).toEqual(resources.map((r) => r.data));
  });

  it("fails with a failed attachment store, after every store it started has ended, and writes no item", async () => {
    let running = 0;
    let runningAtFailure = -1;
    let calls = 0;
    const failing = new NotesRepo(repo.store, {
      ...platform.blobs,
      put: async (id, bytes) => {
        running++;
        try {
          if (++calls === 3) throw "disk full";
          await new Promise((resolve) => setTimeout(resolve, 20));
          await platform.blobs.put(id, bytes);
        } finally {
          running--;
        }
      },
    }, keys, { now: () => T0 });
    const resources = Array.from({ length: 8 }, (_, i) => ({ key: `r${i}`, filename: `r${i}.png`, mime: "image/png", data: picture(i) }));
    const error = await importBundle(failing, bundle({ resources }), "T").catch((e: unknown) => {
      runningAtFailure = running;
      return e;
    });
    expect([error, runningAtFailure]).toEqual(["disk full", 0]);
    expect(calls).toBeLessThan(8);
    for (const type of ["notebook", "resource"] as const) expect(await repo.store.listCurrent(type)).toEqual([]);
  });

  it("breaks a notebook that is its own parent, maps the longest key first and keeps the bundle's times", async () => {
    const result = await importBundle(
      repo,
      bundle({
        notebooks: [{ key: "self", parentKey: "self", title: "Loop" }],
        notes: [
          { key: "a", notebookKey: "self", title: "A", body: "", tagKeys: ["t", "gone"], createdAt: 1000, updatedAt: 2000 },
          { key: "ab", notebookKey: "nowhere", title: "AB", body: "[x](:/ab) [y](:/a) [z](:/abc)", tagKeys: [] },
        ],
        tags: [{ key: "t", name: "  Tagged " }, { key: "blank", name: " " }],
      }),
      "T",
    );
    expect(result.warnings).toEqual(['notebook cycle broken at "Loop"']);
    const [root] = await repo.notebookTree();
    expect(root!.children.map((c) => c.notebook.title)).toEqual(["Loop"]);
    const byTitle = new Map((await notes()).map((n) => [n.title, n]));
    const a = byTitle.get("A")!;
    const ab = byTitle.get("AB")!;
    expect(a).toMatchObject({ createdAt: 1000, updatedAt: 2000, notebookId: root!.children[0]!.notebook.id });
    expect(a.tagIds.length).toBe(1);
    expect(ab.notebookId).toBe(root!.notebook.id);
    expect(ab.body).toBe(`[x](:/${ab.id}) [y](:/${a.id}) [z](:/${ab.id}c)`);
    expect((await repo.listTags()).map((t) => t.name)).toEqual(["Tagged"]);
  });
});

describe("writing a bundle handed over in parts", () => {
  const part = (over: Partial<ImportBundle>): ImportBundle => ({ notebooks: [], notes: [], tags: [], resources: [], warnings: [], ...over });
  const image = Uint8Array.from({ length: 500 }, (_, i) => (i * 13) & 0xff);

  async function* partsOf(list: ImportBundle[], log: string[] = [], failAfter?: number): AsyncGenerator<ImportBundle> {
    try {
      for (const [i, p] of list.entries()) {
        if (i === failAfter) throw new ImportError("Cannot read the ENEX file: it is not valid UTF-8 text");
        log.push(`part ${i}`);
        yield p;
      }
    } finally {
      log.push("closed");
    }
  }

  const threeParts = () => [
    part({
      warnings: ["first"],
      notebooks: [{ key: "nb", parentKey: null, title: "Trip" }],
      tags: [{ key: "t", name: "Travel" }],
      resources: [{ key: "img", filename: "a.png", mime: "image/png", data: image }],
      notes: [{ key: "n1", notebookKey: "nb", title: "One", body: "![](:/img) next :/n3", tagKeys: ["t"], refersAhead: true }],
    }),
    part({
      notebooks: [{ key: "sub", parentKey: "nb", title: "Day" }],
      // The same name in another case is the tag already made.
      tags: [{ key: "t2", name: "travel" }],
      notes: [{ key: "n2", notebookKey: "sub", title: "Two", body: "back ![](:/img) :/n1", tagKeys: ["t", "t2"] }],
    }),
    part({
      warnings: ["last"],
      resources: [
        { key: "doc", filename: "b.pdf", mime: "application/pdf", data: image.slice(0, 100) },
        { key: "same", filename: "c.png", mime: "image/png", data: image },
      ],
      notes: [{ key: "n3", notebookKey: "nb", title: "Three", body: "[b](:/doc) ![](:/same)", tagKeys: [] }],
    }),
  ];

  it("writes every part into one notebook, naming notes, notebooks, tags and attachments of earlier and later parts", async () => {
    const puts: string[] = [];
    const watched = new NotesRepo(repo.store, {
      ...platform.blobs,
      put: async (id, bytes) => {
        puts.push(id);
        await platform.blobs.put(id, bytes);
      },
    }, keys, { now: () => T0, random: seededRandom(13) });
    const log: string[] = [];
    const result = await importBundle(watched, partsOf(threeParts(), log), "T", { now: () => T0 });
    expect(result).toEqual({ notes: 3, notebooks: 3, attachments: 3, tags: 1, warnings: ["first", "last"], title: "T" });
    expect(log).toEqual(["part 0", "part 1", "part 2", "closed"]);
    expect([new Set(puts).size, puts.length]).toEqual([2, 2]);

    const [root] = await repo.notebookTree();
    const trip = root!.children[0]!;
    expect([trip.notebook.title, trip.children.map((c) => c.notebook.title)]).toEqual(["Trip", ["Day"]]);
    const byTitle = new Map((await notes()).map((n) => [n.title, n]));
    const resources = new Map(((await repo.store.listCurrent("resource")) as ResourceItem[]).map((r) => [r.filename, r.id]));
    const [one, two, three] = ["One", "Two", "Three"].map((t) => byTitle.get(t)!);
    expect(one!.body).toBe(`![](:/${resources.get("a.png")}) next :/${three!.id}`);
    expect(two!.body).toBe(`back ![](:/${resources.get("a.png")}) :/${one!.id}`);
    expect(three!.body).toBe(`[b](:/${resources.get("b.pdf")}) ![](:/${resources.get("c.png")})`);
    expect(two!.notebookId).toBe(trip.children[0]!.notebook.id);
    expect(two!.tagIds).toEqual(one!.tagIds);
  });

  it("writes nothing when a later part fails to read, and stops reading when the writing fails", async () => {
    const log: string[] = [];
    await expect(importBundle(repo, partsOf(threeParts(), log, 2), "T")).rejects.toThrow("not valid UTF-8");
    expect(log).toEqual(["part 0", "part 1", "closed"]);
    for (const type of ["note", "notebook", "tag", "resource"] as const) expect(await repo.store.listCurrent(type)).toEqual([]);

    const failing = new NotesRepo(repo.store, {
      ...platform.blobs,
      put: async () => {
        throw "disk full";
      },
    }, keys, { now: () => T0 });
    const stopped: string[] = [];
    const fresh = { key: "new", filename: "new.png", mime: "image/png", data: Uint8Array.of(1, 2, 3, 4) };
    const notesOnly = Array.from({ length: 30 }, (_, i) =>
      part({ notes: [{ key: `m${i}`, notebookKey: null, title: `M${i}`, body: "", tagKeys: [] }] }),
    );
    await expect(importBundle(failing, partsOf([part({ resources: [fresh] }), ...notesOnly], stopped), "T")).rejects.toBe("disk full");
    // The failed store ends the reading well before the end of the parts.
    expect(stopped.length).toBeLessThan(10);
    expect(stopped.at(-1)).toBe("closed");
    for (const type of ["note", "notebook", "tag", "resource"] as const) expect(await repo.store.listCurrent(type)).toEqual([]);
  });
});
