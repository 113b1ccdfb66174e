import { md5 } from "@noble/hashes/legacy.js";
import { bytesToHex } from "@noble/hashes/utils.js";
import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { ImportError } from "../errors";
import { readEnex, readEnexParts, readEnexStream } from "./reader";

const enc = new TextEncoder();
const PNG = Uint8Array.of(0x89, 0x50, 0x4e, 0x47, 1, 2, 3);
const PNG_HASH = bytesToHex(md5(PNG));
const b64 = (bytes: Uint8Array) => Buffer.from(bytes).toString("base64");

interface NoteSpec {
  title?: string;
  content?: string;
  tags?: string[];
  created?: string;
  resources?: string[];
}

const resource = (data: string, mime = "image/png", name?: string) =>
  `<resource><data encoding="base64">${data}</data><mime>${mime}</mime>${name ? `<resource-attributes><file-name>${name}</file-name></resource-attributes>` : ""}</resource>`;

function noteXml(n: NoteSpec): string {
  return [
    "<note>",
    n.title !== undefined ? `<title>${n.title}</title>` : "",
    n.content !== undefined ? `<content><![CDATA[<?xml version="1.0"?><en-note>${n.content}</en-note>]]></content>` : "",
    n.created ? `<created>${n.created}</created>` : "",
    ...(n.tags ?? []).map((t) => `<tag>${t}</tag>`),
    ...(n.resources ?? []),
    "</note>",
  ].join("");
}

const enex = (body: string, doctype = '<!DOCTYPE en-export SYSTEM "http://xml.evernote.com/pub/evernote-export3.dtd">') =>
  `<?xml version="1.0" encoding="UTF-8"?>\n${doctype}\n<en-export export-date="20240101T000000Z" application="Evernote">${body}</en-export>`;

const read = (text: string | Uint8Array, notebookTitle = "Trip") =>
  readEnex([{ name: "Trip.enex", data: typeof text === "string" ? enc.encode(text) : text }], { language: "en", notebookTitle });

describe("reading an Evernote export", () => {
  it("reads notes with titles, times, tags, converted bodies and shared attachments", async () => {
    const bundle = await read(
      enex(
        noteXml({
          title: " Day one &amp; more ",
          content: `<div>Hello</div><en-media hash="${PNG_HASH}" type="image/png"/>`,
          created: "20240102T030405Z",
          tags: ["Travel", " travel ", "", "Food"],
          resources: [resource(b64(PNG).replace(/(.{4})/g, "$1\n"))],
        }) +
          noteXml({ title: "", content: `<en-media hash="${PNG_HASH}"/>`, tags: ["TRAVEL"], resources: [resource(b64(PNG), "image/png", "other.png")] }) +
          noteXml({ title: "Doc", content: "x", resources: [resource(b64(Uint8Array.of(9)), "application/pdf")] }),
      ),
    );
    expect(bundle.notebooks).toEqual([{ key: "enex", parentKey: null, title: "Trip" }]);
    expect(bundle.notes).toEqual([
      { key: "enex-1", notebookKey: "enex", title: "Day one & more", body: `Hello\n\n![](:/${PNG_HASH})`, tagKeys: ["travel", "food"], createdAt: Date.UTC(2024, 0, 2, 3, 4, 5) },
      { key: "enex-2", notebookKey: "enex", title: "Untitled", body: `![](:/${PNG_HASH})`, tagKeys: ["travel"] },
      { key: "enex-3", notebookKey: "enex", title: "Doc", body: "x", tagKeys: [] },
    ]);
    expect(bundle.tags).toEqual([
      { key: "travel", name: "Travel" },
      { key: "food", name: "Food" },
    ]);
    const pdfHash = bytesToHex(md5(Uint8Array.of(9)));
    expect(bundle.resources).toEqual([
      { key: PNG_HASH, filename: `resource-${PNG_HASH.slice(0, 8)}.png`, mime: "image/png", data: PNG },
      { key: pdfHash, filename: `resource-${pdfHash.slice(0, 8)}.pdf`, mime: "application/pdf", data: Uint8Array.of(9) },
    ]);
    expect(bundle.warnings).toEqual([]);
  });

  it("turns broken resources and missing media into warnings that name the note", async () => {
    const bundle = await read(
      enex(
        noteXml({ title: "ok", content: "fine" }) +
          noteXml({
            title: "bad",
            content: '<en-media hash="ffffffffffffffffffffffffffffffff"/>text',
            resources: ["<resource><mime>image/png</mime></resource>", resource("!!not*base64!!"), resource("QUJDR")],
          }),
      ),
    );
    expect(bundle.notes.map((n) => n.body)).toEqual(["fine", "text"]);
    expect(bundle.warnings).toEqual([
      "note #2: resource without data skipped",
      "note #2: resource with invalid base64 skipped",
      "note #2: en-media refers to a missing resource",
    ]);
  });

  it("keeps the notes before a last note that lacks its closing tag", async () => {
    const text = enex(noteXml({ title: "one", content: "1" })).replace("</en-export>", "<note><title>cut");
    const bundle = await read(text);
    expect(bundle.notes.map((n) => n.title)).toEqual(["one"]);
    expect(bundle.warnings).toEqual(["ENEX truncated: last note skipped"]);
  });

  it("neither expands declared entities nor loads external ones", async () => {
    const laughs = Array.from({ length: 9 }, (_, i) => `<!ENTITY lol${i + 1} "${`&lol${i};`.repeat(10)}">`).join("");
    const doctype = `<!DOCTYPE en-export [<!ENTITY lol0 "lol">${laughs}<!ENTITY secret SYSTEM "file:///etc/passwd">]>`;
    const bundle = await read(enex(noteXml({ title: "&lol9;&secret;", content: "&lol9;" }), doctype));
    expect(bundle.notes).toHaveLength(1);
    expect(bundle.notes[0]!.title).toBe("&lol9;&secret;");
    expect(bundle.notes[0]!.body).toBe("&lol9;");
  });

  it("decodes entities outside CDATA once", async () => {
    const bundle = await read(
      enex("<note><title>&amp;lt;b&amp;gt; &nbsp;&mdash;&#x41;</title><content>&lt;en-note&gt;&lt;b&gt;x&amp;amp;y&amp;nbsp;z&lt;/b&gt;&lt;/en-note&gt;</content><tag>R&amp;D</tag></note>"),
    );
    expect(bundle.notes.map((n) => [n.title, n.body, n.tagKeys])).toEqual([["&lt;b&gt;  —A", "**x&y z**", ["r&d"]]]);
  });

  it("takes CDATA as it stands, even when it looks like the end of the note", async () => {
    const bundle = await read(
      enex('<note><title><![CDATA[</title></note><note>]]></title><content><![CDATA[<en-note>a]]]]><![CDATA[>b</en-note>]]></content></note>'),
    );
    expect(bundle.notes.map((n) => [n.title, n.body])).toEqual([["</title></note><note>", "a]]>b"]]);
  });

  it("reads the same from a stream cut anywhere, even inside a character", async () => {
    const bytes = enc.encode(enex(noteXml({ title: "Zürich 日本 😀", content: "<p>ünïcødé</p>", resources: [resource(b64(PNG))] })));
    const whole = await read(bytes);
    for (const size of [1, 3, 7, 64]) {
      const chunks = Array.from({ length: Math.ceil(bytes.length / size) }, (_, i) => bytes.subarray(i * size, (i + 1) * size));
      expect(await readEnexStream(chunks, { language: "en", notebookTitle: "Trip" })).toEqual(whole);
    }
  });

  it.each([
    ["invalid UTF-8", Uint8Array.of(...enc.encode(enex("<note><title>")), 0xc3, 0x28, ...enc.encode("</title></note>")), "Cannot read the ENEX file: it is not valid UTF-8 text"],
    ["XML without en-export", enc.encode('<?xml version="1.0"?><notes><note/></notes>'), "Not an ENEX file"],
    ["plain text", enc.encode("just words"), "Not an ENEX file"],
  ])("fails on %s", async (_, bytes, message) => {
    await expect(read(bytes)).rejects.toThrow(new ImportError(message));
  });

  it("hands the notes on in parts as they are read, flagging bodies that may name what a later part brings", async () => {
    const OTHER_HASH = "0123456789abcdef0123456789abcdef";
    const notes = [
      { title: "Own image", content: `<en-media hash="${PNG_HASH}" type="image/png"/> see :/${PNG_HASH}`, resources: [resource(b64(PNG))] },
      { title: "Later note", content: "next is :/enex-3" },
      { title: "Unknown hash", content: `:/${OTHER_HASH}` },
      { title: "Plain", content: "a :/path and :/enex-x" },
    ];
    const text = Buffer.from(enex(notes.map(noteXml).join("")));
    const cut = text.indexOf("<note>", text.indexOf("Later note"));
    const parts = [];
    for await (const part of readEnexParts([text.subarray(0, cut), text.subarray(cut)], { language: "en", notebookTitle: "Trip" })) parts.push(part);
    expect(parts.map((p) => [p.notebooks.length, p.notes.map((n) => n.title), p.resources.length])).toEqual([
      [1, ["Own image", "Later note"], 1],
      [0, ["Unknown hash", "Plain"], 0],
    ]);
    expect(parts.flatMap((p) => p.notes.map((n) => n.refersAhead ?? false))).toEqual([false, true, true, false]);
  });

  it("gives no notebook for an export without notes, and the default title without a file name", async () => {
    expect((await read(enex(""))).notebooks).toEqual([]);
    expect((await read(enex(noteXml({ title: "x" })), "")).notebooks[0]!.title).toBe("Evernote");
  });

  it("copes with deep nesting in the export itself", async () => {
    const deep = `${"<x>".repeat(50_000)}${"</x>".repeat(50_000)}`;
    const bundle = await read(enex(`<note><title>t</title>${deep}</note>${noteXml({ title: "after" })}`));
    expect(bundle.notes.map((n) => n.title)).toEqual(["t", "after"]);
  });

  it("never throws anything but its own error on damaged exports", async () => {
    const base = enex(
      noteXml({ title: "A", content: `<div><en-todo checked="true"/>x<table><tr><td>1</td></tr></table></div><en-media hash="${PNG_HASH}"/>`, tags: ["t"], resources: [resource(b64(PNG))] }) +
        noteXml({ title: "B", content: "<ul><li>y</li></ul>" }),
    );
    const pieces = fc.constantFrom("<", ">", "</note>", "<note>", "<![CDATA[", "]]>", "&", "&#0;", "<!DOCTYPE x [", "\0", "é", "<en-media hash='x'/>");
    await fc.assert(
      fc.asyncProperty(fc.array(fc.tuple(fc.nat(base.length), fc.nat(8), pieces), { maxLength: 8 }), async (edits) => {
        let text = base;
        for (const [at, cut, piece] of edits) text = text.slice(0, at) + piece + text.slice(at + cut);
        try {
          const bundle = await read(text);
          for (const note of bundle.notes) expect(typeof note.body).toBe("string");
        } catch (error) {
          expect(error).toBeInstanceOf(ImportError);
        }
      }),
      { numRuns: 200, seed: 22 },
    );
  });
});
