// The whole export against the test host: notes written through the
// repository, the archive saved through the host's save dialog, and the file
// imported back through the Markdown reader into the same store.
import { mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { deriveKeySet } from "../../core/keys/keySet";
import { initCrypto } from "../../core/keys/sodium";
import type { NoteItem } from "../../core/store/item";
import { LocalStore } from "../../core/store/localStore";
import { NotesRepo } from "../../core/store/notesRepo";
import { seededRandom } from "../../core/store/testing";
import type { Platform } from "../../ui/platform/types";
import { useFileHost } from "../../ui/testing/fileHost";
import { importBundle } from "../importBundle";
import { readMarkdownZip } from "../markdown/reader";
import { exportMarkdownZip } from "./markdownZip";
import { repoExportSource } from "./repoSource";
import { runExport } from "./runExport";

const T0 = Date.UTC(2026, 11, 31, 9, 0);
const hostFiles = useFileHost();
let platform: Platform;
let repo: NotesRepo;
let dir: string;

beforeAll(async () => {
  await initCrypto();
  platform = hostFiles.platform;
  dir = mkdtempSync(join(tmpdir(), "iw-export-"));
}, 30_000);

afterAll(() => {
  if (dir) rmSync(dir, { recursive: true, force: true });
});

beforeEach(async () => {
  await hostFiles.freshDatabase();
  let clock = T0;
  repo = new NotesRepo(await LocalStore.open(platform.driver), platform.blobs, deriveKeySet(new Uint8Array(32).fill(5)), {
    now: () => (clock += 1000),
    random: seededRandom(7),
  });
});

const chooseSavePath = (path: string | null) => hostFiles.control("save", path);

const texts = { saveFirst: (m: string) => `save first: ${m}`, failed: (m: string) => `failed: ${m}` };

function exportDeps() {
  return {
    flushAll: async () => {},
    build: (progress: (d: number, t: number) => void) => exportMarkdownZip(repoExportSource(repo), T0, progress),
    save: platform.files.save,
    texts,
    now: () => T0,
  };
}

async function notesOf(notebookTitle: string): Promise<{ path: string; note: NoteItem }[]> {
  const tree = await repo.notebookTree();
  const root = tree.find((n) => n.notebook.title === notebookTitle)!;
  const out: { path: string; note: NoteItem }[] = [];
  const walk = async (node: (typeof tree)[number], path: string) => {
    for (const s of await repo.listNotes({ notebookId: node.notebook.id })) out.push({ path, note: (await repo.get(s.id)) as NoteItem });
    for (const child of node.children) await walk(child, `${path}/${child.notebook.title}`);
  };
  await walk(root, "");
  return out.sort((a, b) => (a.path !== b.path ? (a.path < b.path ? -1 : 1) : a.note.title < b.note.title ? -1 : 1));
}

describe("exporting through the host", () => {
  it("saves a file that imports back as the same notes, notebooks, tags and attachments", async () => {
    const top = await repo.createNotebook("Top");
    const work = await repo.createNotebook("Work", top.id);
    const deep = await repo.createNotebook("Deep", work.id);
    const image = await repo.addAttachment(Uint8Array.of(9, 8, 7, 6), "image/png", "photo (1).png");
    const pdf = await repo.addAttachment(Uint8Array.of(1), "application/pdf", "brief.pdf");
    const a = await repo.createNote({ notebookId: deep.id, title: "Plan", body: `Intro\n\n![](:/${image.id})\n[brief](:/${pdf.id})` });
    await repo.setNoteTags(a.id, ["Work", "home"]);
    await repo.createNote({ notebookId: work.id, title: "Plan", body: "second plan" });
    await repo.createNote({ notebookId: top.id, title: "Loose", body: `again ![](:/${image.id})` });
    const gone = await repo.createNote({ notebookId: top.id, title: "Trashed", body: "x" });
    await repo.deleteNote(gone.id);

    const target = join(dir, "out.zip");
    await chooseSavePath(target);
    const progress: number[] = [];
    expect(await runExport(exportDeps(), (done) => progress.push(done))).toEqual({ status: "saved" });
    expect(progress.at(-1)).toBe(3);

    const result = await importBundle(repo, readMarkdownZip(new Uint8Array(readFileSync(target))), "Back", { now: () => T0 });
    expect(result).toMatchObject({ notes: 3, attachments: 2, tags: 0 });
    const back = await notesOf("Back");
    expect(back.map((b) => [b.path, b.note.title])).toEqual([
      ["/Top", "Loose"],
      ["/Top/Work", "Plan"],
      ["/Top/Work/Deep", "Plan"],
    ]);
    const plan = back[2]!.note;
    const tags = new Map((await repo.listTags()).map((t) => [t.id, t.name]));
    expect(plan.tagIds.map((id) => tags.get(id)).sort()).toEqual(["Work", "home"]);
    expect(plan.createdAt).toBe(a.createdAt);
    const refs = [...plan.body.matchAll(/:\/([0-9a-f-]{36})/g)].map((m) => m[1] as string);
    expect(plan.body.replace(/:\/[0-9a-f-]{36}/g, ":/ID")).toBe("Intro\n\n![](:/ID)\n[brief](:/ID)");
    const attached = await Promise.all(refs.map((id) => repo.getAttachmentData(id)));
    expect(attached.map((x) => [x!.resource.filename, x!.resource.mime, [...x!.data!]])).toEqual([
      ["photo (1).png", "image/png", [9, 8, 7, 6]],
      ["brief.pdf", "application/pdf", [1]],
    ]);
    expect(back[0]!.note.body).toBe(`again ![](:/${refs[0]})`);
  });

  it("writes nothing when the save dialog is cancelled", async () => {
    await repo.createNote({ title: "n", body: "b" });
    const before = readdirSync(dir);
    await chooseSavePath(null);
    expect(await runExport(exportDeps())).toEqual({ status: "cancelled" });
    expect(readdirSync(dir)).toEqual(before);
  });
});
