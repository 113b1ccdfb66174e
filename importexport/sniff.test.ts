import { describe, expect, it } from "vitest";
import { mismatchMessage, sniff } from "./sniff";

const bytes = (...parts: (string | number[])[]) =>
  new Uint8Array(parts.flatMap((p) => (typeof p === "string" ? [...p].map((c) => c.charCodeAt(0)) : p)));
const tar = () => {
  const b = new Uint8Array(512);
  b.set(bytes("ustar"), 257);
  return b;
};

describe("sniffing a picked file", () => {
  it.each([
    ["zip", bytes("PK", [3, 4]), "zip"],
    ["empty zip", bytes("PK", [5, 6]), "zip"],
    ["gzip", bytes([31, 139, 8]), "gzip"],
    ["tar", tar(), "tar"],
    ["enex after a BOM and spaces", bytes([0xef, 0xbb, 0xbf], "  <?xml version='1.0'?>\n<!DOCTYPE en-export><en-export>"), "enex"],
    ["enex without a prolog", bytes("<EN-EXPORT>"), "enex"],
    ["other xml", bytes("<?xml version='1.0'?><rss/>"), "xml"],
    ["text", bytes("# Title\n\ttext\r\n"), "text"],
    ["binary", bytes("abc", [0]), "unknown"],
  ])("%s", (_, data, form) => {
    expect(sniff(data)).toBe(form);
  });
});

describe("the mismatch message", () => {
  it.each([
    ["export.jex", "tar", "enex", "en", "“export.jex”: this is a JEX archive (Joplin), but an Evernote export (.enex) is needed. Use “Joplin (.jex)”."],
    ["v.tar.gz", "gzip", "mdzip", "en", "“v.tar.gz”: this is a compressed gzip file, but a ZIP archive with Markdown is needed."],
    ["", "zip", "jex", "en", "The file: this is a ZIP archive, but a Joplin export (.jex) is needed. If it contains Markdown files, use “Markdown (.zip)”."],
    ["a.enex", "enex", "mdzip", "ru", "«a.enex»: это экспорт Evernote (.enex), а нужен ZIP-архив с Markdown. Используйте «Evernote (.enex)»."],
    ["", "text", "enex", "ru", "Файл: это текстовый файл, а нужен экспорт Evernote (.enex)."],
  ] as const)("%s found %s needed %s in %s", (name, found, needed, lang, text) => {
    expect(mismatchMessage(name, found, needed, lang)).toBe(text);
  });
});
