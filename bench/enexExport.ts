// The Evernote import benchmark's export, written to a file piece by piece:
// 10,000 notes of 2 KB with 500 images of 50 KB, the same on every run. The
// test-host benchmark imports it, and the in-app one through the runner,
// which writes it with this module bundled for node:
//   node enexExport.mjs PATH
import { closeSync, openSync, writeSync } from "node:fs";
import { md5 } from "@noble/hashes/legacy.js";
import { bytesToHex } from "@noble/hashes/utils.js";
import { mulberry32 } from "../core/store/testing";

export const ENEX_BENCH = { notes: 10_000, images: 500 } as const;
const IMAGE_BYTES = 50_000;
const CONTENT_BYTES = 2048;

const WORDS = "lorem ipsum dolor sit amet заметка проект встреча plan idea draft review budget".split(" ");

/** Writes the export to a file piece by piece and answers its size; one image for every 20 notes. */
export function writeExport(path: string, notes: number = ENEX_BENCH.notes): number {
  const NOTES = notes;
  const rnd = mulberry32(22);
  const fd = openSync(path, "w");
  let size = 0;
  const out = (s: string) => {
    size += writeSync(fd, s);
  };
  out('<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE en-export SYSTEM "http://xml.evernote.com/pub/evernote-export4.dtd">\n');
  out('<en-export export-date="20240101T000000Z" application="Evernote" version="10">\n');
  const everyImage = ENEX_BENCH.notes / ENEX_BENCH.images;
  for (let i = 0; i < NOTES; i++) {
    let content = `<div><b>Note ${i}</b></div><div><en-todo checked="${i % 2 === 0}"/>task ${i}</div><ul><li>one</li><li>two</li></ul>`;
    let image = "";
    if (i % everyImage === 0) {
      const bytes = new Uint8Array(IMAGE_BYTES);
      for (let k = 0; k < bytes.length; k++) bytes[k] = (rnd() * 256) | 0;
      const hash = bytesToHex(md5(bytes));
      content += `<div><en-media hash="${hash}" type="image/png"/></div>`;
      image = `<resource><data encoding="base64">${Buffer.from(bytes).toString("base64").replace(/(.{76})/g, "$1\n")}</data><mime>image/png</mime><resource-attributes><file-name>img${i}.png</file-name></resource-attributes></resource>`;
    }
    while (content.length < CONTENT_BYTES) content += `<div>${WORDS[(rnd() * WORDS.length) | 0]} ${WORDS[(rnd() * WORDS.length) | 0]} snake_case 1. *x*</div>`;
    out(
      `<note><title>Note ${i}</title><content><![CDATA[<?xml version="1.0" encoding="UTF-8"?><!DOCTYPE en-note SYSTEM "http://xml.evernote.com/pub/enml2.dtd"><en-note>${content}</en-note>]]></content>` +
        `<created>20240102T030405Z</created><updated>20240203T040506Z</updated><tag>t${i % 20}</tag><tag>area${i % 7}</tag>${image}</note>\n`,
    );
  }
  out("</en-export>\n");
  closeSync(fd);
  return size;
}


// Run as the bundled script: writes the export to the path given.
if (process.argv[1]?.endsWith("enexExport.mjs") && process.argv[2]) process.stdout.write(`${writeExport(process.argv[2])}\n`);
