// The neutral form every import reader produces. Keys are the source's own
// identifiers, unique within one bundle; a note body may refer to another
// note or to a resource as ":/" followed by its key, and the repository
// rewrites those references to the new item ids when it writes the bundle.

export interface BundleNotebook {
  key: string;
  /** null for the top level of the import. */
  parentKey: string | null;
  title: string;
}

export interface BundleNote {
  key: string;
  /** null for the top level of the import. */
  notebookKey: string | null;
  title: string;
  body: string;
  tagKeys: string[];
  /** Milliseconds since the epoch. */
  createdAt?: number;
  updatedAt?: number;
  /**
   * Set by a reader that hands its bundle over in parts when the body may
   * name a key that only a later part brings: its references are rewritten
   * once every part is in.
   */
  refersAhead?: true;
}

export interface BundleTag {
  key: string;
  name: string;
}

export interface BundleResource {
  key: string;
  filename: string;
  mime: string;
  data: Uint8Array;
}

export interface ImportBundle {
  notebooks: BundleNotebook[];
  notes: BundleNote[];
  tags: BundleTag[];
  resources: BundleResource[];
  warnings: string[];
}

/**
 * A bundle handed over a part at a time, each part shaped like a bundle:
 * a part names only notebooks, tags and resources of its own or of earlier
 * parts, so it can be written before the rest is read.
 */
export type BundleParts = AsyncIterable<ImportBundle>;

export function isBundle(source: ImportBundle | BundleParts): source is ImportBundle {
  return Array.isArray((source as ImportBundle).notes);
}

export type ImportKind = "jex" | "mdzip" | "md" | "enex";

/** The order in which the import dialog lists the kinds. */
export const IMPORT_KINDS: readonly ImportKind[] = ["jex", "mdzip", "md", "enex"];

/** One file handed to a reader: its name as picked (or its path inside an archive) and its bytes. */
export interface SourceFile {
  name: string;
  data: Uint8Array;
}

/** A file read a piece at a time, never held whole. */
export interface StreamedFile {
  name: string;
  size: number;
  /** Up to `length` bytes from `offset`; fewer only at the end. */
  read(offset: number, length: number): Promise<Uint8Array>;
}

/** The pieces of a file in order, each asked for once the one before is used. */
export async function* filePieces(file: StreamedFile, pieceBytes: number): AsyncGenerator<Uint8Array> {
  let offset = 0;
  while (offset < file.size) {
    const piece = await file.read(offset, pieceBytes);
    // Read now: a piece handed on to a worker is detached and reads as empty afterwards.
    const length = piece.length;
    if (length === 0) return;
    offset += length;
    yield piece;
    if (length < pieceBytes) return;
  }
}

/** What a reader learns about its progress, so the dialog can show notes done of the total. */
export interface ReaderProgress {
  (done: number, total: number): void;
}

export interface ReaderOptions {
  /** "en" or "ru"; readers that invent default titles word them in it. */
  language: "en" | "ru";
  /** Title of the notebook the source itself names (the Evernote reader's file name). */
  notebookTitle?: string;
  progress?: ReaderProgress;
}

/**
 * A reader is a pure function from bytes to a bundle. It throws ImportError
 * with a message the dialog shows when the file cannot be read at all;
 * problems that leave the rest readable become bundle warnings instead.
 */
export type ImportReader = (files: SourceFile[], options: ReaderOptions) => ImportBundle | Promise<ImportBundle>;

export function emptyBundle(): ImportBundle {
  return { notebooks: [], notes: [], tags: [], resources: [], warnings: [] };
}
