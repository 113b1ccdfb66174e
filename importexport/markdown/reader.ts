// Markdown files and zipped folders (Obsidian vaults, Markdown exports) as
// an import bundle: folders become notebooks, front matter and hashtags give
// titles, tags and times, and links to files of the folder become
// attachment references.
import type { BundleNote, BundleNotebook, BundleResource, ImportBundle, ReaderOptions, SourceFile } from "../bundle";
import { ImportError } from "../errors";
import { extensionOf, hasKnownMime, mimeForName } from "../mime";
import { ZipFormatError, readZip } from "../zip";
import { blankCode, blankForHashtags } from "./blank";
import { splitFrontMatter } from "./frontMatter";
import { findHashtags } from "./hashtags";
import { type Link, scanLinks } from "./scan";

export const MAX_ENTRY_BYTES = 209_715_200;
export const MAX_UNPACKED_BYTES = 1_073_741_824;

const IGNORED_SEGMENTS = new Set([".obsidian", ".trash", "__MACOSX", ".git"]);

export function normalisePath(path: string): string {
  return path.replace(/\\/g, "/").replace(/^(?:\.\/|\/)+/, "");
}

function isIgnored(path: string): boolean {
  const segments = path.split("/");
  if (segments.some((s) => IGNORED_SEGMENTS.has(s))) return true;
  const last = segments[segments.length - 1] as string;
  return last === ".DS_Store" || last.startsWith("._");
}

export function isMarkdownPath(path: string): boolean {
  const ext = extensionOf(path);
  return ext === "md" || ext === "markdown";
}

function folderOf(path: string): string | null {
  const slash = path.lastIndexOf("/");
  return slash < 0 ? null : path.slice(0, slash);
}

function lastSegment(path: string): string {
  return path.slice(path.lastIndexOf("/") + 1);
}

function compare(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

const utf8 = new TextDecoder("utf-8", { fatal: true });

/** The files of the folder that notes may point at, looked up the ways links are written. */
class Candidates {
  private readonly byPath = new Map<string, Uint8Array>();
  private readonly byLowerPath = new Map<string, string>();
  private readonly byLowerName = new Map<string, string[]>();

  add(path: string, data: Uint8Array): void {
    this.byPath.set(path, data);
    const lower = path.toLowerCase();
    if (!this.byLowerPath.has(lower)) this.byLowerPath.set(lower, path);
    const name = lastSegment(lower);
    const list = this.byLowerName.get(name);
    if (list) list.push(path);
    else this.byLowerName.set(name, [path]);
  }

  data(path: string): Uint8Array {
    return this.byPath.get(path) as Uint8Array;
  }

  exact(path: string): string | null {
    if (this.byPath.has(path)) return path;
    return this.byLowerPath.get(path.toLowerCase()) ?? null;
  }

  find(rawTarget: string): string | null {
    const target = normalisePath(rawTarget);
    if (target === "") return null;
    const direct = this.exact(target);
    if (direct) return direct;
    const lower = target.toLowerCase();
    const same = this.byLowerName.get(lastSegment(lower));
    if (!same || same.length === 0) return null;
    if (lower.includes("/")) {
      const suffix = `/${lower}`;
      const hit = same.find((p) => p.toLowerCase().endsWith(suffix));
      if (hit) return hit;
    }
    return same[0] as string;
  }
}

/** Resolves a link target against the note's folder; null when it climbs above the top. */
function resolveRelative(folder: string | null, target: string): string | null {
  const parts = target.startsWith("/") || folder === null ? [] : folder.split("/");
  for (const seg of target.split("/")) {
    if (seg === "" || seg === ".") continue;
    if (seg === "..") {
      if (parts.length === 0) return null;
      parts.pop();
    } else {
      parts.push(seg);
    }
  }
  return parts.join("/");
}

function percentDecode(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

function isAttachmentTarget(target: string): boolean {
  return extensionOf(target) !== null && !isMarkdownPath(target);
}

const SIZE_ONLY = /^\d+(?:x\d+)?$/;
const SCHEME = /^[A-Za-z0-9+.-]+:/;

interface NoteContext {
  path: string;
  folder: string | null;
  warned: Set<string>;
}

class MarkdownReader {
  private readonly bundle: ImportBundle = { notebooks: [], notes: [], tags: [], resources: [], warnings: [] };
  private readonly notebooks = new Set<string>();
  private readonly tags = new Map<string, string>();
  private readonly resources = new Set<string>();

  constructor(private readonly candidates: Candidates) {}

  warn(text: string): void {
    this.bundle.warnings.push(text);
  }

  result(): ImportBundle {
    for (const [key, name] of this.tags) this.bundle.tags.push({ key, name });
    return this.bundle;
  }

  private ensureNotebooks(folder: string | null): void {
    if (folder === null || this.notebooks.has(folder)) return;
    this.ensureNotebooks(folderOf(folder));
    this.notebooks.add(folder);
    const nb: BundleNotebook = { key: folder, parentKey: folderOf(folder), title: lastSegment(folder) };
    this.bundle.notebooks.push(nb);
  }

  private useResource(path: string): string {
    if (!this.resources.has(path)) {
      this.resources.add(path);
      const filename = lastSegment(path);
      const resource: BundleResource = { key: path, filename, mime: mimeForName(filename), data: this.candidates.data(path) };
      this.bundle.resources.push(resource);
    }
    return path;
  }

  private missing(ctx: NoteContext, target: string): void {
    if (!hasKnownMime(target) || ctx.warned.has(target)) return;
    ctx.warned.add(target);
    this.warn(`${ctx.path}: attachment not found: ${target}`);
  }

  private rewrite(link: Link, ctx: NoteContext): string | null {
    if (link.kind === "wiki") {
      const bar = link.inner.indexOf("|");
      let target = bar < 0 ? link.inner : link.inner.slice(0, bar);
      const alias = bar < 0 ? "" : (link.inner.slice(bar + 1).split("|")[0] as string).trim();
      const cut = target.search(/[#^]/);
      if (cut >= 0) target = target.slice(0, cut);
      target = target.trim();
      if (!isAttachmentTarget(target)) return null;
      const found = this.candidates.find(target);
      if (!found) {
        this.missing(ctx, target);
        return null;
      }
      const key = this.useResource(found);
      const label = SIZE_ONLY.test(alias) ? "" : alias;
      if (link.embed && mimeForName(found).startsWith("image/")) return `![${label}](:/${key})`;
      return `[${label || lastSegment(found)}](:/${key})`;
    }
    const raw = link.target;
    if (SCHEME.test(raw) || raw.startsWith("#") || raw.startsWith("//")) return null;
    const target = percentDecode(raw.split(/[#?]/)[0] as string);
    if (!isAttachmentTarget(target)) return null;
    const relative = resolveRelative(ctx.folder, target.replace(/\\/g, "/"));
    const found = (relative !== null && relative !== "" ? this.candidates.exact(relative) : null) ?? this.candidates.find(target);
    if (!found) {
      this.missing(ctx, target);
      return null;
    }
    const key = this.useResource(found);
    if (link.embed && mimeForName(found).startsWith("image/")) return `![${link.text}](:/${key})`;
    return `[${link.text || lastSegment(found)}](:/${key})`;
  }

  addNote(path: string, bytes: Uint8Array): void {
    let text: string;
    try {
      text = utf8.decode(bytes);
    } catch {
      this.warn(`${path}: cannot decode`);
      return;
    }
    if (text.charCodeAt(0) === 0xfeff) text = text.slice(1);
    const folder = folderOf(path);
    this.ensureNotebooks(folder);
    const { front, body } = splitFrontMatter(text);
    const blanked = blankCode(body);
    const links = scanLinks(blanked);
    const ctx: NoteContext = { path, folder, warned: new Set() };
    const pieces: string[] = [];
    let at = 0;
    for (const link of links) {
      const replacement = this.rewrite(link, ctx);
      if (replacement === null) continue;
      pieces.push(body.slice(at, link.start), replacement);
      at = link.end;
    }
    pieces.push(body.slice(at));
    const tagKeys: string[] = [];
    for (const name of [...front.tags, ...findHashtags(blankForHashtags(blanked, links))]) {
      const key = name.toLowerCase();
      if (!this.tags.has(key)) this.tags.set(key, name);
      if (!tagKeys.includes(key)) tagKeys.push(key);
    }
    const fileTitle = lastSegment(path).replace(/\.(?:md|markdown)$/i, "").trim();
    const note: BundleNote = {
      key: path,
      notebookKey: folder,
      title: front.title ?? (fileTitle || "Untitled"),
      body: pieces.join(""),
      tagKeys,
    };
    if (front.created !== undefined) note.createdAt = front.created;
    if (front.updated !== undefined) note.updatedAt = front.updated;
    this.bundle.notes.push(note);
  }
}

/** Reads a set of paths with their bytes (picked files, or the entries of an archive). */
export function readMarkdownFiles(files: SourceFile[], options?: Pick<ReaderOptions, "progress">, warnings: string[] = []): ImportBundle {
  const byPath = new Map<string, Uint8Array>();
  for (const file of files) {
    const path = normalisePath(file.name);
    if (path === "" || path.endsWith("/") || isIgnored(path)) continue;
    byPath.delete(path);
    byPath.set(path, file.data);
  }
  const paths = [...byPath.keys()].sort(compare);
  const candidates = new Candidates();
  const notes: string[] = [];
  for (const path of paths) {
    if (isMarkdownPath(path)) notes.push(path);
    else candidates.add(path, byPath.get(path) as Uint8Array);
  }
  const reader = new MarkdownReader(candidates);
  for (const w of warnings) reader.warn(w);
  const total = notes.length;
  options?.progress?.(0, total);
  notes.forEach((path, index) => {
    reader.addNote(path, byPath.get(path) as Uint8Array);
    if ((index + 1) % 100 === 0 || index + 1 === total) options?.progress?.(index + 1, total);
  });
  return reader.result();
}

/** Reads a zipped folder of Markdown files. */
export function readMarkdownZip(bytes: Uint8Array, options?: Pick<ReaderOptions, "progress">): ImportBundle {
  let unpacked;
  try {
    unpacked = readZip(bytes, {
      maxEntryBytes: MAX_ENTRY_BYTES,
      maxTotalBytes: MAX_UNPACKED_BYTES,
      skip: (name) => isIgnored(normalisePath(name)),
    });
  } catch (error) {
    const message = error instanceof ZipFormatError ? error.message : String(error);
    throw new ImportError(`Cannot read zip archive: ${message}`, { cause: error });
  }
  return readMarkdownFiles(
    unpacked.entries.map((e) => ({ name: e.name, data: e.data })),
    options,
    unpacked.warnings,
  );
}
