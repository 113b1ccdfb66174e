// All notes as one zip of Markdown files: a folder per notebook, front
// matter with title, times and tags, and the attachments the notes refer to
// under _resources, with the references rewritten to relative paths.
import { Zip, ZipPassThrough, deflateSync } from "fflate";
import type { Item, NotebookItem, NoteItem, ResourceItem, TagItem } from "../../core/store/item";
import { extensionForMime } from "../mime";
import { FolderNames, sanitiseName, splitExtension } from "./names";

export const RESOURCES_FOLDER = "_resources";
const MAX_TIME = 8.64e15;
const YIELD_EVERY = 250;

export interface ExportSource {
  /** Every item the repository holds; tombstones and trashed ones are filtered here. */
  items(): Promise<Item[]>;
  /** The plain bytes of an attachment; null, or a failure, leaves it out. */
  readAttachment(resource: ResourceItem): Promise<Uint8Array | null>;
}

export interface ExportProgress {
  (done: number, total: number): void;
}

export interface ExportFile {
  path: string;
  data: Uint8Array;
}

const REFERENCE = /(^|[\s("'<]):\/([A-Za-z0-9_-]+)/g;
const enc = new TextEncoder();

function byCreation<T extends { createdAt: number; id: string }>(a: T, b: T): number {
  return a.createdAt - b.createdAt || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);
}

function isoTime(ms: unknown): string | null {
  return typeof ms === "number" && Number.isFinite(ms) && Math.abs(ms) <= MAX_TIME ? new Date(ms).toISOString() : null;
}

export function frontMatter(note: NoteItem, tagNames: string[]): string {
  const lines = ["---", `title: ${JSON.stringify(note.title)}`];
  const created = isoTime(note.createdAt);
  const updated = isoTime(note.updatedAt);
  if (created) lines.push(`created: ${created}`);
  if (updated) lines.push(`updated: ${updated}`);
  if (tagNames.length > 0) {
    lines.push("tags:");
    for (const name of tagNames) lines.push(`  - ${JSON.stringify(name)}`);
  }
  lines.push("---");
  return lines.join("\n");
}

function encodePathPart(name: string): string {
  return encodeURIComponent(name).replace(/\(/g, "%28").replace(/\)/g, "%29");
}

function isLive(item: Item): boolean {
  return !item.deleted && !("trashedAt" in item && typeof item.trashedAt === "number");
}

/** Notebook folder paths; parents that are not exported, or chains that loop, end at the top level. */
function folders(notebooks: NotebookItem[], top: FolderNames): { paths: Map<string, string>; names: Map<string, FolderNames> } {
  const byId = new Map(notebooks.map((n) => [n.id, n]));
  const parent = new Map<string, string | null>();
  for (const nb of notebooks) parent.set(nb.id, nb.parentId !== null && byId.has(nb.parentId) ? nb.parentId : null);
  for (const nb of notebooks) {
    const chain: string[] = [];
    let cur: string | null = nb.id;
    while (cur !== null && !chain.includes(cur)) {
      chain.push(cur);
      cur = parent.get(cur) ?? null;
    }
    if (cur !== null) for (const id of chain.slice(chain.indexOf(cur))) parent.set(id, null);
  }
  const depthOf = new Map<string, number>();
  const depth = (id: string): number => {
    let d = 0;
    for (let p = parent.get(id) ?? null; p !== null; p = parent.get(p) ?? null) d++;
    return d;
  };
  for (const nb of notebooks) depthOf.set(nb.id, depth(nb.id));
  const ordered = [...notebooks].sort(byCreation).sort((a, b) => (depthOf.get(a.id) as number) - (depthOf.get(b.id) as number));
  const paths = new Map<string, string>();
  const names = new Map<string, FolderNames>();
  for (const nb of ordered) {
    const p = parent.get(nb.id) ?? null;
    const folder = p === null ? top : (names.get(p) as FolderNames);
    const name = folder.take(sanitiseName(nb.title));
    paths.set(nb.id, p === null ? name : `${paths.get(p)}/${name}`);
    names.set(nb.id, new FolderNames());
  }
  return { paths, names };
}

/** Notes as the repository lists them: pinned first, then the most recently changed. */
function listOrder(notes: NoteItem[]): NoteItem[] {
  return notes
    .map((note, index) => ({ note, index }))
    .sort((a, b) => {
      const pa = typeof a.note.pinnedAt === "number" ? 0 : 1;
      const pb = typeof b.note.pinnedAt === "number" ? 0 : 1;
      return pa - pb || b.note.updatedAt - a.note.updatedAt || b.index - a.index;
    })
    .map((x) => x.note);
}

const tick = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/** The archive's files in order: attachments first, then notes. */
export async function exportFiles(source: ExportSource, progress?: ExportProgress): Promise<ExportFile[]> {
  const items = (await source.items()).filter(isLive);
  const notebooks = items.filter((i): i is NotebookItem => i.type === "notebook");
  const notes = items.filter((i): i is NoteItem => i.type === "note").sort(byCreation);
  const tags = new Map(items.filter((i): i is TagItem => i.type === "tag").map((t) => [t.id, t.name]));
  const resources = new Map(items.filter((i): i is ResourceItem => i.type === "resource").map((r) => [r.id, r]));

  const top = new FolderNames([RESOURCES_FOLDER]);
  const tree = folders(notebooks, top);

  const files: ExportFile[] = [];
  const attachmentNames = new FolderNames();
  const exported = new Map<string, string>();
  const tried = new Set<string>();
  const total = notes.length;
  let done = 0;
  for (const note of listOrder(notes)) {
    for (const m of note.body.matchAll(REFERENCE)) {
      const id = m[2] as string;
      const resource = resources.get(id);
      if (!resource || tried.has(id)) continue;
      tried.add(id);
      let data: Uint8Array | null = null;
      try {
        data = await source.readAttachment(resource);
      } catch {
        data = null;
      }
      if (!data) continue;
      let name = resource.filename ? sanitiseName(resource.filename) : sanitiseName(resource.id);
      if (!resource.filename) {
        const ext = extensionForMime(resource.mime);
        if (ext) name = `${name}.${ext}`;
      }
      const { base, ext } = splitExtension(name);
      const unique = attachmentNames.take(base, ext);
      exported.set(id, unique);
      files.push({ path: `${RESOURCES_FOLDER}/${unique}`, data });
    }
  }

  for (const note of notes) {
    const folder = note.notebookId !== null ? (tree.paths.get(note.notebookId) ?? null) : null;
    const names = folder === null ? top : (tree.names.get(note.notebookId as string) as FolderNames);
    const fileName = names.take(sanitiseName(note.title), ".md");
    const up = folder === null ? "" : "../".repeat(folder.split("/").length);
    const body = note.body.replace(REFERENCE, (whole, before: string, id: string) => {
      const name = exported.get(id);
      return name === undefined ? whole : `${before}${up}${RESOURCES_FOLDER}/${encodePathPart(name)}`;
    });
    const tagNames = [...new Set(note.tagIds.map((id) => tags.get(id)).filter((n): n is string => n !== undefined))].sort(
      (a, b) => (a < b ? -1 : a > b ? 1 : 0),
    );
    const text = `${frontMatter(note, tagNames)}\n\n${body}`;
    files.push({ path: folder === null ? fileName : `${folder}/${fileName}`, data: enc.encode(text) });
    done++;
    if (done % YIELD_EVERY === 0) {
      progress?.(done, total);
      await tick();
    }
  }
  progress?.(total, total);
  return files;
}

const ZIP_SLICE_MS = 25;

/** An entry deflated whole: fflate's streaming deflater sets up its buffers anew for every entry, which doubles the time for many small notes. */
class DeflatedEntry extends ZipPassThrough {
  constructor(filename: string) {
    super(filename);
    this.compression = 8;
  }

  protected override process(chunk: Uint8Array<ArrayBuffer>, final: boolean): void {
    this.ondata(null, deflateSync(chunk, { level: 6 }), final);
  }
}

/**
 * The archive bytes, every entry deflated and stamped with the export time.
 * Deflating ten thousand notes takes seconds, so the work goes in slices
 * with the page given a turn between them.
 */
export async function zipFiles(files: ExportFile[], now: number, clock: () => number = () => performance.now()): Promise<Uint8Array> {
  const chunks: Uint8Array[] = [];
  let size = 0;
  let failure: Error | null = null;
  let ended = false;
  const zip = new Zip((error, chunk, final) => {
    if (error) failure = error;
    else {
      chunks.push(chunk);
      size += chunk.length;
    }
    if (final) ended = true;
  });
  const mtime = new Date(now);
  let sliceStart = clock();
  for (let i = 0; i < files.length; i++) {
    const file = files[i] as ExportFile;
    const entry = new DeflatedEntry(file.path);
    entry.mtime = mtime;
    zip.add(entry);
    entry.push(file.data, true);
    if (failure) throw failure;
    if (clock() - sliceStart >= ZIP_SLICE_MS) {
      await tick();
      sliceStart = clock();
    }
  }
  zip.end();
  if (failure) throw failure;
  if (!ended) throw new Error("The archive did not finish.");
  const out = new Uint8Array(size);
  let at = 0;
  for (const chunk of chunks) {
    out.set(chunk, at);
    at += chunk.length;
  }
  return out;
}

export async function exportMarkdownZip(source: ExportSource, now: number, progress?: ExportProgress): Promise<Uint8Array> {
  return zipFiles(await exportFiles(source, progress), now);
}

function pad(n: number): string {
  return String(n).padStart(2, "0");
}

/** "Inkwarden-" and today's local date. */
export function exportFileName(now: number): string {
  const d = new Date(now);
  return `Inkwarden-${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}.zip`;
}
