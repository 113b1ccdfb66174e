import { describe, expect, it } from "vitest";
import { type BundleParts, type ImportBundle, isBundle } from "./bundle";
import type { ImportResult } from "./importBundle";
import { type ImportDeps, runImport } from "./pipeline";
import { joinParts, readEnexParts } from "./enex/reader";

const GIB = 1_073_741_824;
const EXPORT = new TextEncoder().encode(
  '<?xml version="1.0"?><en-export><note><title>Big</title><content><![CDATA[<en-note>hi</en-note>]]></content></note></en-export>',
);

function deps(size: number, pieces: boolean): { deps: ImportDeps; wholeReads: string[] } {
  const wholeReads: string[] = [];
  const d: ImportDeps = {
    files: {
      pickImport: async () => [{ token: "t", name: "Huge.enex", size }],
      readImport: async (token) => {
        wholeReads.push(token);
        throw "too_large";
      },
      // The file's content ends early: a short piece ends the reading.
      ...(pieces ? { readImportPart: async (_t: string, offset: number, length: number) => EXPORT.subarray(offset, offset + length) } : {}),
    },
    read: async () => {
      throw new Error("not read whole");
    },
    readStream: (_kind, file, options) => readEnexParts((async function* () {
      yield await file.read(0, 1 << 20);
    })(), options),
    write: async (source: ImportBundle | BundleParts): Promise<ImportResult> => {
      const bundle = isBundle(source) ? source : await joinParts(source);
      return { notes: bundle.notes.length, notebooks: 1, attachments: 0, tags: 0, warnings: bundle.warnings, title: "T" };
    },
    texts: { tooBig: (n) => `too big: ${n}`, readFailed: (n, m) => `${n}: ${m}`, notebookTitle: (s) => s },
    language: "en",
    sleep: async () => {},
  };
  return { deps: d, wholeReads };
}

describe("the size limit", () => {
  it("does not apply to an Evernote export read in pieces, which is never held whole", async () => {
    const { deps: d, wholeReads } = deps(GIB, true);
    expect(await runImport(d, "enex", new AbortController().signal)).toMatchObject({ status: "done", result: { notes: 1 } });
    expect(wholeReads).toEqual([]);
  });

  it.each([
    ["an Evernote export where the host cannot read pieces", "enex", false],
    ["a Joplin export, read whole", "jex", true],
  ] as const)("still refuses %s, letting the host forget the file", async (_, kind, pieces) => {
    const { deps: d, wholeReads } = deps(GIB, pieces);
    await expect(runImport(d, kind, new AbortController().signal)).rejects.toThrow("too big: Huge.enex");
    expect(wholeReads).toEqual(["t"]);
  });
});
