// What a picked file really is, told from its first bytes, and the message
// when that is not what the user said it was.
import type { ImportKind } from "./bundle";

export type SniffedForm = "zip" | "gzip" | "tar" | "enex" | "xml" | "text" | "unknown";

const SNIFF_TEXT_BYTES = 4096;

export function sniff(bytes: Uint8Array): SniffedForm {
  if (bytes[0] === 0x50 && bytes[1] === 0x4b && (bytes[2] === 3 || bytes[2] === 5)) return "zip";
  if (bytes[0] === 31 && bytes[1] === 139) return "gzip";
  if (bytes.length >= 262 && String.fromCharCode(...bytes.subarray(257, 262)) === "ustar") return "tar";
  const head = bytes.subarray(0, SNIFF_TEXT_BYTES);
  let text = "";
  for (const b of head) text += String.fromCharCode(b);
  if (text.startsWith("\u00ef\u00bb\u00bf")) text = text.slice(3);
  else if (text.startsWith("\ufeff")) text = text.slice(1);
  const start = text.replace(/^\s+/, "").toLowerCase();
  if (start.startsWith("<?xml") || start.startsWith("<!doctype") || start.startsWith("<en-export")) {
    return text.toLowerCase().includes("<en-export") ? "enex" : "xml";
  }
  for (const b of head) if (b < 9 || (b >= 14 && b <= 31)) return "unknown";
  return "text";
}

/** The form each kind needs; md is not checked. */
export const NEEDED_FORM: Readonly<Record<Exclude<ImportKind, "md">, SniffedForm>> = {
  jex: "tar",
  mdzip: "zip",
  enex: "enex",
};

type Lang = "en" | "ru";

const FOUND: Record<SniffedForm, Record<Lang, string>> = {
  tar: { en: "a JEX archive (Joplin)", ru: "архив JEX (Joplin)" },
  zip: { en: "a ZIP archive", ru: "ZIP-архив" },
  gzip: { en: "a compressed gzip file", ru: "сжатый gzip-файл" },
  enex: { en: "an Evernote export (.enex)", ru: "экспорт Evernote (.enex)" },
  xml: { en: "an XML file", ru: "XML-файл" },
  text: { en: "a text file", ru: "текстовый файл" },
  unknown: { en: "a binary file of unknown format", ru: "двоичный файл неизвестного формата" },
};

const NEEDED: Record<ImportKind, Record<Lang, string>> = {
  jex: { en: "a Joplin export (.jex)", ru: "экспорт Joplin (.jex)" },
  mdzip: { en: "a ZIP archive with Markdown", ru: "ZIP-архив с Markdown" },
  md: { en: "Markdown files", ru: "Markdown-файлы" },
  enex: { en: "an Evernote export (.enex)", ru: "экспорт Evernote (.enex)" },
};

const HINT: Partial<Record<SniffedForm, Record<Lang, string>>> = {
  tar: { en: " Use “Joplin (.jex)”.", ru: " Используйте «Joplin (.jex)»." },
  enex: { en: " Use “Evernote (.enex)”.", ru: " Используйте «Evernote (.enex)»." },
  zip: {
    en: " If it contains Markdown files, use “Markdown (.zip)”.",
    ru: " Если внутри Markdown-файлы, используйте «Markdown (.zip)».",
  },
};

export function mismatchMessage(name: string, found: SniffedForm, needed: ImportKind, lang: Lang): string {
  const hint = HINT[found]?.[lang] ?? "";
  if (lang === "ru") {
    const who = name === "" ? "Файл" : `«${name}»`;
    return `${who}: это ${FOUND[found].ru}, а нужен ${NEEDED[needed].ru}.${hint}`;
  }
  const who = name === "" ? "The file" : `“${name}”`;
  return `${who}: this is ${FOUND[found].en}, but ${NEEDED[needed].en} is needed.${hint}`;
}
