// Attaching, saving and reading attachments for the preview through the real
// host: picked files by token, the sealed blob store and the database.
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { deriveKeySet } from "../../core/keys/keySet";
import { initCrypto } from "../../core/keys/sodium";
import type { NoteItem } from "../../core/store/item";
import { LocalStore } from "../../core/store/localStore";
import { updateItem } from "../../core/store/writeSteps";
import { NotesRepo } from "../../core/store/notesRepo";
import { seededRandom } from "../../core/store/testing";
import { setLanguage } from "../i18n";
import type { FileEntry } from "../platform/types";
import { useFileHost } from "../testing/fileHost";
import { type AttachDeps, attachFiles } from "./attach";
import { MAX_ATTACHMENT_BYTES, MAX_INLINE_IMAGE_BYTES, referencedIds } from "./rules";
import { type SaveDeps, previewResources, saveAttachment } from "./save";

const host = useFileHost();
let repo: NotesRepo;
let store: LocalStore;
let folder: string;
let notices: { text: string; error: boolean }[];
let bumps: number;

// The smallest PNG: one transparent pixel.
const PNG = Uint8Array.from(
  Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==", "base64"),
);

beforeAll(async () => {
  await initCrypto();
  setLanguage("en");
  folder = mkdtempSync(join(tmpdir(), "iw-attach-"));
});

afterAll(() => rmSync(folder, { recursive: true, force: true }));

beforeEach(async () => {
  await host.freshDatabase();
  store = await LocalStore.open(host.platform.driver);
  repo = new NotesRepo(store, host.platform.blobs, deriveKeySet(new Uint8Array(32).fill(3)), { random: seededRandom(11) });
  notices = [];
  bumps = 0;
});

function file(name: string, content: Uint8Array | string): string {
  const path = join(folder, name);
  writeFileSync(path, content);
  return path;
}

/** Picks the files in the host's open dialog, as the user would; answers their entries. */
async function pick(...paths: string[]): Promise<FileEntry[]> {
  await host.control("pick", paths);
  return host.platform.files.pick();
}

function deps(overrides: Partial<AttachDeps> = {}): AttachDeps & { opened: string[] } {
  const opened: string[] = [];
  return {
    opened,
    readPicked: (token) => host.platform.files.read(token),
    addAttachment: (bytes, mime, name) => repo.addAttachment(bytes, mime, name),
    insertIntoOpenNote: null,
    createNote: (body) => repo.createNote({ body }),
    showNewNote: (id) => opened.push(id),
    bump: () => {
      bumps += 1;
    },
    toast: (text, options) => notices.push({ text, error: options?.error === true }),
    ...overrides,
  };
}

describe("attaching files", () => {
  it("attaches the files that fit into a new note when none is open, and tells of the one too big", async () => {
    const entries = await pick(
      file("beach.png", PNG),
      file("huge.bin", new Uint8Array(MAX_ATTACHMENT_BYTES + 1)),
      file("Q3 [draft].pdf", "%PDF-1.4"),
    );
    const run = deps();
    await attachFiles(entries, run);

    expect(run.opened).toHaveLength(1);
    const note = (await repo.get(run.opened[0]!)) as NoteItem;
    const [photo, report] = referencedIds(note.body);
    expect(note.body).toBe(`![beach.png](:/${photo})\n\n[Q3 \\[draft\\].pdf](:/${report})`);
    expect(await repo.get(photo!)).toMatchObject({ type: "resource", mime: "image/png", filename: "beach.png", size: PNG.length });
    expect(await repo.get(report!)).toMatchObject({ mime: "application/pdf", filename: "Q3 [draft].pdf", size: 8 });
    expect((await repo.getAttachmentData(photo!))!.data).toEqual(PNG);
    expect(bumps).toBe(1);
    expect(notices).toEqual([
      { text: "huge.bin is larger than 10 MB", error: true },
      { text: "Attached: beach.png, huge.bin, Q3 [draft].pdf", error: false },
    ]);
    // The file too big was still read once, so the host let go of it.
    await expect(host.platform.files.read(entries[1]!.token)).rejects.toBe("unknown file token");
    // Only sealed bytes are on disk.
    const blobs = readdirSync(join(host.dataDir, "blobs"));
    expect(blobs).toHaveLength(2);
    for (const blob of blobs) expect(readFileSync(join(host.dataDir, "blobs", blob)).includes(Buffer.from("%PDF"))).toBe(false);
  });

  it("inserts each reference into the open note, and stores one blob for the same file attached twice", async () => {
    const inserted: string[] = [];
    const path = file("same.txt", "same bytes");
    await attachFiles(await pick(path, path), deps({ insertIntoOpenNote: (text) => inserted.push(text) }));
    expect(inserted).toHaveLength(2);
    const [first, second] = inserted.map((text) => referencedIds(text)[0]!);
    expect(inserted).toEqual([`[same.txt](:/${first})`, `[same.txt](:/${second})`]);
    expect(first).not.toBe(second);
    expect(await host.platform.blobs.list()).toHaveLength(1);
  });

  it("tells of a file the host refuses as too large, and of one that cannot be read, and attaches nothing", async () => {
    const grown = file("grown.mov", "small when picked");
    const gone = file("gone.txt", "here when picked");
    const entries = await pick(grown, gone);
    writeFileSync(grown, new Uint8Array(MAX_ATTACHMENT_BYTES + 1));
    rmSync(gone);
    const run = deps();
    await attachFiles(entries, run);
    expect(notices[0]).toEqual({ text: "grown.mov is larger than 10 MB", error: true });
    expect(notices[1]!.text).toMatch(/^Could not attach gone\.txt: .+/);
    expect(notices).toHaveLength(2);
    expect(run.opened).toEqual([]);
    expect(bumps).toBe(0);
  });

  it("reports a failure to make the note after the files were attached", async () => {
    const run = deps({ createNote: () => Promise.reject(new Error("database is locked")) });
    await attachFiles(await pick(file("a.txt", "a")), run);
    expect(notices).toEqual([{ text: "database is locked", error: true }]);
  });
});

describe("saving an attachment", () => {
  let ensured: string[];
  const saveDeps = (): SaveDeps => ({
    get: (id) => repo.get(id),
    getAttachmentData: (id) => repo.getAttachmentData(id),
    ensureBlob: async (blobId) => {
      ensured.push(blobId);
    },
    saveFile: (name, bytes) => host.platform.files.save(name, bytes),
    toast: (text, options) => notices.push({ text, error: options?.error === true }),
  });

  beforeEach(() => {
    ensured = [];
  });

  it("writes the plain bytes where the user chose and says so", async () => {
    const resource = await repo.addAttachment(PNG, "image/png", "a/b:c.png");
    const target = join(folder, "saved.png");
    await host.control("save", target);
    await saveAttachment(resource.id, saveDeps());
    expect(readFileSync(target)).toEqual(Buffer.from(PNG));
    expect(notices).toEqual([{ text: "File saved", error: false }]);
  });

  it("says nothing when the user cancels the dialog", async () => {
    const resource = await repo.addAttachment(PNG, "image/png", "");
    await host.control("save", null);
    await saveAttachment(resource.id, saveDeps());
    expect(notices).toEqual([]);
  });

  it("tells of an attachment that is not there, and of one whose file is not on this device after asking sync once", async () => {
    await saveAttachment("0b9c5f7e-3a41-4d2b-9e0f-6c1d2a3b4c5d", saveDeps());
    const resource = await repo.addAttachment(PNG, "image/png", "x.png");
    await host.platform.blobs.delete(resource.blobId);
    await saveAttachment(resource.id, saveDeps());
    expect(ensured).toEqual([resource.blobId]);
    expect(notices).toEqual([
      { text: "Attachment not found", error: true },
      { text: "The file hasn’t been downloaded from another device yet. Try again later.", error: true },
    ]);
  });
});

describe("what the preview gets of a body's attachments", () => {
  it("has images as data URIs and other files by name, and leaves out notes and missing ids", async () => {
    const photo = await repo.addAttachment(PNG, "image/png", "beach.png");
    const report = await repo.addAttachment(new Uint8Array([1, 2]), "application/pdf", "r.pdf");
    const lost = await repo.addAttachment(new Uint8Array([3]), "image/gif", "lost.gif");
    await host.platform.blobs.delete(lost.blobId);
    // An image said to be larger than the preview takes (another device may have sent one) is not read.
    const huge = await repo.addAttachment(PNG, "image/png", "huge.png");
    await store.transact((tx) => updateItem(tx, huge.id, { size: MAX_INLINE_IMAGE_BYTES + 1 }, Date.now()));
    const other = await repo.createNote({ title: "other" });
    const body = `![a](:/${photo.id}) [b](:/${report.id}) ![c](:/${lost.id}) ![h](:/${huge.id}) [d](:/${other.id}) [e](:/0b9c5f7e-3a41-4d2b-9e0f-6c1d2a3b4c5d)`;
    const ensured: string[] = [];
    const map = await previewResources(body, {
      get: (id) => repo.get(id),
      getAttachmentData: (id) => repo.getAttachmentData(id),
      ensureBlob: async (blobId) => {
        ensured.push(blobId);
      },
    });
    expect([...map.keys()]).toEqual([photo.id, report.id, lost.id, huge.id]);
    expect(map.get(huge.id)).toEqual({ filename: "huge.png", mime: "image/png" });
    expect(map.get(photo.id)).toEqual({ filename: "beach.png", mime: "image/png", dataUri: `data:image/png;base64,${Buffer.from(PNG).toString("base64")}` });
    expect(map.get(report.id)).toEqual({ filename: "r.pdf", mime: "application/pdf" });
    expect(map.get(lost.id)).toEqual({ filename: "lost.gif", mime: "image/gif" });
    expect(ensured).toEqual([lost.blobId]);
  });
});
