// Evernote exports (.enex), read as a stream: the bytes are decoded and fed
// to the XML parser in chunks, and what the notes read add to the bundle is
// handed on in parts, so that only the note being read (with its
// attachments) and the part not yet taken are held. The parser declares no entities
// of its own and loads nothing external, so a DOCTYPE can neither expand nor
// reach out; the note markup inside is converted by the forgiving reader.
import { md5 } from "@noble/hashes/legacy.js";
import { bytesToHex } from "@noble/hashes/utils.js";
import { SaxesParser } from "saxes";
import {
  type BundleNote,
  type BundleResource,
  type BundleTag,
  type ImportBundle,
  type ReaderOptions,
  type SourceFile,
  type StreamedFile,
  filePieces,
} from "../bundle";
import { ImportError } from "../errors";
import { extensionForMime, OCTET_STREAM } from "../mime";
import { decodeEntities, readTime } from "../values";
import { decodeBase64 } from "./base64";
import { type MediaInfo, convertNote } from "./convert";

export const NOTEBOOK_KEY = "enex";
export const CHUNK_BYTES = 1 << 20;
const OWN_EXTENSION = /\.[A-Za-z0-9]{1,8}$/;
const ENEX_TIME = /^(\d{4})(\d{2})(\d{2})T(\d{2})(\d{2})(\d{2})Z?$/;

export function readEnexTime(text: string): number | undefined {
  const m = ENEX_TIME.exec(text.trim());
  if (!m) return undefined;
  const [, y, mo, d, h, mi, s] = m.map(Number) as number[];
  return readTime(Date.UTC(y as number, (mo as number) - 1, d, h, mi, s));
}

// HTML's named entities, which exports use outside CDATA too. The parser
// decodes them once, as fixed strings it never parses again, so no
// definition can expand; decoding again afterwards would turn "&amp;lt;"
// into "<".
const HTML_ENTITIES = [
  "nbsp", "copy", "reg", "trade", "hellip", "mdash", "ndash", "laquo", "raquo", "lsquo", "rsquo", "ldquo", "rdquo",
  "bull", "middot", "euro", "deg", "times", "divide", "plusmn", "para", "sect", "pound", "yen", "cent",
];

/** The text of one element: its CDATA sections when it has any, else its decoded text. */
class TextCapture {
  private text: string[] = [];
  private cdata: string[] | null = null;
  addText(t: string): void {
    this.text.push(t);
  }
  addCdata(t: string): void {
    (this.cdata ??= []).push(t);
  }
  value(): string {
    return this.cdata ? this.cdata.join("") : this.text.join("");
  }
}

interface RawResource {
  data: string | null;
  mime: string | null;
  filename: string | null;
}

interface RawNote {
  number: number;
  title: string | null;
  content: string | null;
  tags: string[];
  created: string | null;
  updated: string | null;
  resources: RawResource[];
}

const NOTE_FIELDS = new Set(["title", "content", "tag", "created", "updated"]);
const RESOURCE_FIELDS = new Set(["data", "mime", "file-name"]);

/**
 * A copy of a text cut from the parser's input that shares no memory with
 * it. The engines keep a longer cut as a view into the text it came from, so
 * one kept for the whole import (a resource's name, a tag) would keep its
 * whole chunk alive, and an export's worth of chunks with it.
 */
function ownCopy(text: string): string {
  return JSON.parse(JSON.stringify(text)) as string;
}

const MAY_NAME_LATER_NOTE = /^enex-\d/;
const HASH_KEY = /^[0-9a-f]{32}/;

/**
 * Collects what the notes read so far add to the bundle, handed out as
 * parts. Of a resource only its name and type stay once it is handed out:
 * a later note carrying the same bytes needs no more.
 */
class EnexBuilder {
  private notes: BundleNote[] = [];
  private resources: BundleResource[] = [];
  private tags: BundleTag[] = [];
  private warnings: string[] = [];
  private notebookDue = true;
  private readonly mediaByHash = new Map<string, MediaInfo>();
  private readonly tagKeys = new Set<string>();

  constructor(private readonly notebookTitle: string) {}

  warn(message: string): void {
    this.warnings.push(message);
  }

  addNote(raw: RawNote): void {
    const noteWarnings = new Set<string>();
    const warn = (m: string) => noteWarnings.add(m);
    try {
      const media = new Map<string, MediaInfo>();
      for (const r of raw.resources) {
        if (r.data === null) {
          warn("resource without data skipped");
          continue;
        }
        const bytes = decodeBase64(r.data);
        if (!bytes) {
          warn("resource with invalid base64 skipped");
          continue;
        }
        const hash = bytesToHex(md5(bytes));
        let info = this.mediaByHash.get(hash);
        if (!info) {
          const mime = r.mime?.trim() || OCTET_STREAM;
          let filename = r.filename?.trim() || `resource-${hash.slice(0, 8)}`;
          if (!OWN_EXTENSION.test(filename)) {
            const ext = extensionForMime(mime);
            if (ext) filename = `${filename}.${ext}`;
          }
          info = { mime: ownCopy(mime), filename: ownCopy(filename) };
          this.mediaByHash.set(hash, info);
          this.resources.push({ key: hash, filename: info.filename, mime: info.mime, data: bytes });
        }
        media.set(hash, info);
      }
      const body = raw.content === null ? "" : convertNote(raw.content, { media, warn });
      const tagKeys: string[] = [];
      for (const t of raw.tags) {
        const name = t.trim();
        if (name === "") continue;
        const key = name.toLowerCase();
        if (!this.tagKeys.has(key)) {
          const own = ownCopy(key);
          this.tagKeys.add(own);
          this.tags.push({ key: own, name: ownCopy(name) });
        }
        if (!tagKeys.includes(key)) tagKeys.push(key);
      }
      const note: BundleNote = {
        key: `enex-${raw.number}`,
        notebookKey: NOTEBOOK_KEY,
        title: raw.title?.trim() || "Untitled",
        body,
        tagKeys,
      };
      const created = raw.created === null ? undefined : readEnexTime(raw.created);
      const updated = raw.updated === null ? undefined : readEnexTime(raw.updated);
      if (created !== undefined) note.createdAt = created;
      if (updated !== undefined) note.updatedAt = updated;
      if (this.mayReferAhead(body)) note.refersAhead = true;
      this.notes.push(note);
    } catch (error) {
      warn(error instanceof Error ? error.message : String(error));
    }
    for (const w of noteWarnings) this.warnings.push(`note #${raw.number}: ${w}`);
  }

  /**
   * Whether a later note or resource could change what the body's ":/"
   * references name: a note key (a longer one may come), or a hash of no
   * resource met so far. Hashes of resources met are final, as no longer
   * key begins with one.
   */
  private mayReferAhead(body: string): boolean {
    for (let at = body.indexOf(":/"); at >= 0; at = body.indexOf(":/", at + 2)) {
      const rest = body.slice(at + 2, at + 34);
      if (MAY_NAME_LATER_NOTE.test(rest)) return true;
      if (HASH_KEY.test(rest) && !this.mediaByHash.has(rest)) return true;
    }
    return false;
  }

  /** What was added since the last part; null when nothing was. */
  takePart(): ImportBundle | null {
    if (this.notes.length === 0 && this.resources.length === 0 && this.tags.length === 0 && this.warnings.length === 0) return null;
    const notebooks =
      this.notebookDue && this.notes.length > 0 ? [{ key: NOTEBOOK_KEY, parentKey: null, title: this.notebookTitle }] : [];
    if (notebooks.length > 0) this.notebookDue = false;
    const part: ImportBundle = { notebooks, notes: this.notes, tags: this.tags, resources: this.resources, warnings: this.warnings };
    this.notes = [];
    this.tags = [];
    this.resources = [];
    this.warnings = [];
    return part;
  }
}

export type ByteChunks = Iterable<Uint8Array> | AsyncIterable<Uint8Array>;

/**
 * The export as bundle parts, one for each chunk that completed a note:
 * the next chunk is read only once the part before has been taken, so
 * memory holds a chunk, the note being read and one part.
 */
export async function* readEnexParts(chunks: ByteChunks, options: ReaderOptions & { totalBytes?: number }): AsyncGenerator<ImportBundle> {
  const builder = new EnexBuilder(options.notebookTitle?.trim() || "Evernote");
  const parser = new SaxesParser({ position: false });
  for (const name of HTML_ENTITIES) parser.ENTITIES[name] = decodeEntities(`&${name};`);
  const decoder = new TextDecoder("utf-8", { fatal: true });

  let sawExport = false;
  let noteCount = 0;
  let note: RawNote | null = null;
  let noteDepth = 0;
  let resource: RawResource | null = null;
  let resourceDepth = 0;
  let capture: { name: string; depth: number; text: TextCapture } | null = null;
  let depth = 0;

  // Well-formedness slips are common in exports and the data model is forgiving; only the structure read here counts.
  parser.on("error", () => {});
  parser.on("opentag", (tag) => {
    depth++;
    const name = tag.name;
    if (name === "en-export") sawExport = true;
    if (!note) {
      if (name === "note") {
        noteCount++;
        note = { number: noteCount, title: null, content: null, tags: [], created: null, updated: null, resources: [] };
        noteDepth = depth;
      }
      return;
    }
    if (capture) return;
    if (!resource && name === "resource") {
      resource = { data: null, mime: null, filename: null };
      resourceDepth = depth;
    } else if (resource ? RESOURCE_FIELDS.has(name) : NOTE_FIELDS.has(name)) {
      capture = { name, depth, text: new TextCapture() };
    }
  });
  const closeTag = () => {
    if (capture && capture.depth === depth) {
      const { name, text } = capture;
      capture = null;
      if (resource) {
        if (name === "data") resource.data ??= text.value();
        else if (name === "mime") resource.mime ??= text.value();
        else resource.filename ??= text.value();
      } else if (note) {
        if (name === "title") note.title ??= text.value();
        else if (name === "content") note.content ??= text.value();
        else if (name === "tag") note.tags.push(text.value());
        else if (name === "created") note.created ??= text.value();
        else note.updated ??= text.value();
      }
    } else if (resource && resourceDepth === depth) {
      note?.resources.push(resource);
      resource = null;
    } else if (note && noteDepth === depth) {
      builder.addNote(note);
      note = null;
    }
    depth--;
  };
  // Self-closing tags come as an opening and a closing event too.
  parser.on("closetag", () => closeTag());
  parser.on("text", (t) => capture?.text.addText(t));
  parser.on("cdata", (t) => capture?.text.addCdata(t));

  let done = 0;
  const feed = (text: string) => {
    if (text !== "") parser.write(text);
  };
  const notUtf8 = (error: unknown) =>
    error instanceof TypeError ? new ImportError("Cannot read the ENEX file: it is not valid UTF-8 text", { cause: error }) : error;
  for await (const chunk of chunks) {
    try {
      feed(decoder.decode(chunk, { stream: true }));
    } catch (error) {
      throw notUtf8(error);
    }
    done += chunk.length;
    if (options.totalBytes) options.progress?.(done, options.totalBytes);
    const part = builder.takePart();
    if (part) yield part;
  }
  try {
    feed(decoder.decode());
  } catch (error) {
    throw notUtf8(error);
  }
  parser.close();
  if (!sawExport) throw new ImportError("Not an ENEX file");
  if (note) builder.warn("ENEX truncated: last note skipped");
  const last = builder.takePart();
  if (last) yield last;
}

/** All parts joined into one bundle. */
export async function joinParts(parts: AsyncIterable<ImportBundle>): Promise<ImportBundle> {
  const bundle: ImportBundle = { notebooks: [], notes: [], tags: [], resources: [], warnings: [] };
  for await (const part of parts) {
    bundle.notebooks.push(...part.notebooks);
    for (const n of part.notes) bundle.notes.push(n);
    bundle.tags.push(...part.tags);
    bundle.resources.push(...part.resources);
    bundle.warnings.push(...part.warnings);
  }
  return bundle;
}

export function readEnexStream(chunks: ByteChunks, options: ReaderOptions & { totalBytes?: number }): Promise<ImportBundle> {
  return joinParts(readEnexParts(chunks, options));
}

function* chunksOf(data: Uint8Array): Generator<Uint8Array> {
  for (let at = 0; at < data.length; at += CHUNK_BYTES) yield data.subarray(at, at + CHUNK_BYTES);
}

export function readEnex(files: SourceFile[], options: ReaderOptions): Promise<ImportBundle> {
  const file = files[0];
  if (!file) return Promise.reject(new ImportError("Not an ENEX file"));
  return readEnexStream(chunksOf(file.data), { ...options, totalBytes: file.data.length });
}

/** Reads the export a piece at a time from the host, as parts. */
export function readEnexFileParts(file: StreamedFile, options: ReaderOptions, pieceBytes = CHUNK_BYTES): AsyncGenerator<ImportBundle> {
  return readEnexParts(filePieces(file, pieceBytes), { ...options, totalBytes: file.size });
}

/** Reads the export a piece at a time from the host: only one piece and the note being read are held, besides the bundle. */
export function readEnexFile(file: StreamedFile, options: ReaderOptions, pieceBytes = CHUNK_BYTES): Promise<ImportBundle> {
  return joinParts(readEnexFileParts(file, options, pieceBytes));
}
