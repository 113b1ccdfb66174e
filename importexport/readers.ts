// The reader of each import kind. Readers are pure: bytes in, bundle out.
import type { ImportKind, ImportReader } from "./bundle";
import { readEnex } from "./enex/reader";
import { ImportError } from "./errors";
import { readJex } from "./jex/reader";
import { readMarkdownFiles, readMarkdownZip } from "./markdown/reader";

const READERS: Partial<Record<ImportKind, ImportReader>> = {
  jex: readJex,
  enex: readEnex,
  md: (files, options) => readMarkdownFiles(files, options),
  mdzip: (files, options) => {
    const first = files[0];
    if (!first) throw new ImportError("Cannot read zip archive: no file");
    return readMarkdownZip(first.data, options);
  },
};

/** Lets a reader living in its own module take its kind. */
export function registerReader(kind: ImportKind, reader: ImportReader): void {
  READERS[kind] = reader;
}

export function readerFor(kind: ImportKind): ImportReader {
  const reader = READERS[kind];
  if (!reader) throw new ImportError(`no reader for ${kind}`);
  return reader;
}
