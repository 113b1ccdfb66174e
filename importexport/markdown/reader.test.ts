import fc from "fast-check";
import { strToU8, zipSync } from "fflate";
import { describe, expect, it } from "vitest";
import type { ImportBundle, SourceFile } from "../bundle";
import { ImportError } from "../errors";
import { readMarkdownFiles, readMarkdownZip } from "./reader";

const enc = (s: string) => strToU8(s);
const files = (tree: Record<string, string | Uint8Array>): SourceFile[] =>
  Object.entries(tree).map(([name, v]) => ({ name, data: typeof v === "string" ? enc(v) : v }));
const note = (b: ImportBundle, key: string) => b.notes.find((n) => n.key === key);
const png = new Uint8Array([0x89, 0x50, 0x4e, 0x47]);

describe("the Markdown folder reader", () => {
  it("turns a vault into nested notebooks, a note with an inline image and one attachment", () => {
    const b = readMarkdownFiles(
      files({ "Work/Projects/plan.md": "See ![[diagram.png]] here", "Work/img/diagram.png": png, "Work/img/unused.png": png }),
    );
    expect(b.notebooks).toEqual([
      { key: "Work", parentKey: null, title: "Work" },
      { key: "Work/Projects", parentKey: "Work", title: "Projects" },
    ]);
    expect(note(b, "Work/Projects/plan.md")).toMatchObject({
      title: "plan",
      notebookKey: "Work/Projects",
      body: "See ![](:/Work/img/diagram.png) here",
    });
    expect(b.resources.map((r) => [r.key, r.filename, r.mime])).toEqual([["Work/img/diagram.png", "diagram.png", "image/png"]]);
    expect(b.warnings).toEqual([]);
  });

  it.each([
    ["a relative link climbing a folder", "Notes/n.md", "[doc](../assets/a.pdf)", "[doc](:/assets/a.pdf)"],
    ["a link from the top", "Notes/n.md", "[](/assets/a.pdf)", "[a.pdf](:/assets/a.pdf)"],
    ["a percent-encoded name", "n.md", "![x](assets/my%20pic.png)", "![x](:/assets/my pic.png)"],
    ["a link in angle brackets with a title", "n.md", '[x](<assets/a.pdf> "t")', "[x](:/assets/a.pdf)"],
    ["a non-image embed loses the bang", "n.md", "![x](assets/a.pdf)", "[x](:/assets/a.pdf)"],
    ["a link found by file name only", "deep/er/n.md", "[x](a.pdf)", "[x](:/assets/a.pdf)"],
    ["a case-insensitive path", "n.md", "[x](ASSETS/A.PDF)", "[x](:/assets/a.pdf)"],
    ["a wiki link to an image sized 300 gets an empty label", "n.md", "![[my pic.png|300]]", "![](:/assets/my pic.png)"],
    ["a wiki link with an alias and a heading", "n.md", "[[a.pdf#page=2|The doc]]", "[The doc](:/assets/a.pdf)"],
    ["a wiki link to a note stays", "n.md", "[[other note]] [[b.md]]", "[[other note]] [[b.md]]"],
    ["addresses, anchors and protocol-relative links stay", "n.md", "[a](https://x.org/a.png) [b](#h) [c](//x/a.png)", "[a](https://x.org/a.png) [b](#h) [c](//x/a.png)"],
    ["links inside code stay", "n.md", "`![](assets/a.pdf)`\n```\n[x](assets/a.pdf)\n```", "`![](assets/a.pdf)`\n```\n[x](assets/a.pdf)\n```"],
  ])("rewrites links: %s", (_, path, body, expected) => {
    const b = readMarkdownFiles(files({ [path]: body, "assets/a.pdf": "%PDF", "assets/my pic.png": png }));
    expect(note(b, path)?.body).toBe(expected);
  });

  it("keeps names that differ only in case apart: the exact spelling first, else the first in order", () => {
    const b = readMarkdownFiles(
      files({ "Notes/a.md": "![](Pic.PNG) ![](PIC.png)", "notes/a.md": "![](pic.png)", "Notes/Pic.PNG": png, "Notes/pic.png": new Uint8Array([1]) }),
    );
    expect(b.notebooks.map((n) => n.key)).toEqual(["Notes", "notes"]);
    expect(note(b, "Notes/a.md")?.body).toBe("![](:/Notes/Pic.PNG) ![](:/Notes/Pic.PNG)");
    expect(note(b, "notes/a.md")?.body).toBe("![](:/Notes/Pic.PNG)");
    const exact = readMarkdownFiles(files({ "Notes/a.md": "![](pic.png)", "Notes/Pic.PNG": png, "Notes/pic.png": png }));
    expect(note(exact, "Notes/a.md")?.body).toBe("![](:/Notes/pic.png)");
  });

  it("warns once per note about a missing attachment with a known type, not about unknown ones", () => {
    const b = readMarkdownFiles(files({ "n.md": "![](gone.png) ![](gone.png) [x](gone.xyz)" }));
    expect(b.warnings).toEqual(["n.md: attachment not found: gone.png"]);
    expect(note(b, "n.md")?.body).toBe("![](gone.png) ![](gone.png) [x](gone.xyz)");
  });

  it.each([
    ["flow list of quoted names", 'tags: ["a b", \'c, d\']', ["a b", "c, d"]],
    ["block list", "tags:\n  - one\n  - '#two/'", ["one", "two"]],
    ["comma text", "tag: x, y", ["x", "y"]],
    ["space separated", "Tags: x y  # comment", ["x", "y"]],
  ])("reads front matter tags: %s", (_, field, expected) => {
    const b = readMarkdownFiles(files({ "n.md": `---\n${field}\n---\nbody` }));
    expect(b.tags.map((t) => t.name)).toEqual(expected);
    expect(note(b, "n.md")?.body).toBe("body");
  });

  it("reads title and times from front matter and keeps text that is not front matter", () => {
    const b = readMarkdownFiles(
      files({
        "a.md": '---\ntitle: "Plan \\u00e9"\ncreated: 2024-01-02 03:04\nupdated: 1700000000\n...\n\n\nText',
        "b.md": "---\nnot yaml at all\n---\nText",
        "c.md": "---\ntitle: never closed\nText",
        "x/ .md": "",
      }),
    );
    expect(note(b, "a.md")).toMatchObject({ title: "Plan é", createdAt: Date.UTC(2024, 0, 2, 3, 4), updatedAt: 1_700_000_000_000, body: "Text" });
    expect(note(b, "b.md")).toMatchObject({ title: "b", body: "---\nnot yaml at all\n---\nText" });
    expect(note(b, "c.md")?.title).toBe("c");
    expect(note(b, "x/ .md")?.title).toBe("Untitled");
  });

  it("finds hashtags but not in code, addresses, headings or numbers", () => {
    const b = readMarkdownFiles(
      files({
        "a.md": "# Heading\n#Work and (#project/alpha) `#code` https://x.org/#frag #123 a#b [l](x.md#sec) #done.",
        "b.md": "#work too",
      }),
    );
    expect(b.tags).toEqual([
      { key: "work", name: "Work" },
      { key: "project/alpha", name: "project/alpha" },
      { key: "done", name: "done" },
    ]);
    expect(note(b, "b.md")?.tagKeys).toEqual(["work"]);
  });

  it("skips ignored paths, folders and undecodable files, and lets a later duplicate win", () => {
    const b = readMarkdownFiles(
      files({
        ".obsidian/app.md": "x",
        "a/.trash/t.md": "x",
        "__MACOSX/a.md": "x",
        "._a.md": "x",
        ".git/x.md": "x",
        "folder/": "",
        "bad.md": new Uint8Array([0xff, 0xfe, 0x00]),
        "./\\dup.md": "first",
      }).concat(files({ "/dup.md": "second" })),
    );
    expect(b.notes.map((n) => [n.key, n.body])).toEqual([["dup.md", "second"]]);
    expect(b.warnings).toEqual(["bad.md: cannot decode"]);
  });

  it("fuzz: any text gives one note and never throws, and only real files become resources", () => {
    const piece = fc.constantFrom("[", "]", "(", ")", "![[", "]]", "`", "```\n", "#", " ", "\n", "---\n", "a.png", "|", "<", ">", "://", "x", "../", "%");
    fc.assert(
      fc.property(fc.array(piece, { maxLength: 60 }), (parts) => {
        const b = readMarkdownFiles(files({ "d/n.md": parts.join(""), "a.png": png }));
        expect(b.notes.length).toBe(1);
        for (const r of b.resources) expect(r.key).toBe("a.png");
        if (b.resources.length > 0) expect(b.notes[0]?.body).toContain("(:/a.png)");
      }),
      { numRuns: 500, seed: 7 },
    );
  });

  it("stays linear on hostile single lines", () => {
    const huge = "[".repeat(300_000) + "](".repeat(300_000) + "`".repeat(1000) + "a".repeat(300_000) + "[[".repeat(300_000);
    const started = Date.now();
    readMarkdownFiles(files({ "n.md": huge }));
    expect(Date.now() - started).toBeLessThan(5_000);
  });
});

describe("the zipped folder", () => {
  it("unpacks stored and deflated entries and ignores what the folder skips", () => {
    const zip = zipSync({
      "v/a.md": [enc("![[p.png]]"), { level: 0 }],
      "v/p.png": [png, { level: 9 }],
      "v/.obsidian/workspace.json": enc("{}"),
    });
    const b = readMarkdownZip(zip);
    expect(note(b, "v/a.md")?.body).toBe("![](:/v/p.png)");
    expect(b.resources[0]?.data).toEqual(png);
  });

  it("rejects entries that leave the archive or are links, and keeps the rest", () => {
    const zip = zipSync({ "../evil.md": enc("x"), "ok.md": enc("fine"), "/abs.md": enc("abs") });
    const b = readMarkdownZip(zip);
    expect(b.notes.map((n) => n.key).sort()).toEqual(["abs.md", "ok.md"]);
    expect(b.warnings).toEqual(["../evil.md: skipped, path leaves the archive"]);
  });

  it.each([
    ["not a zip", enc("hello world, this is not an archive at all")],
    ["a truncated zip", zipSync({ "a.md": enc("x".repeat(1000)) }).subarray(0, 60)],
  ])("fails the import on %s", (_, bytes) => {
    expect(() => readMarkdownZip(bytes)).toThrow(ImportError);
    expect(() => readMarkdownZip(bytes)).toThrow(/^Cannot read zip archive: /);
  });

  it("fuzz: mutated archives give a bundle or the zip error, nothing else", () => {
    const base = zipSync({
      "v/a.md": enc("---\ntags: [x]\n---\n![[p.png]] #t [l](b/c.pdf)"),
      "v/b/c.pdf": enc("%PDF-1.4"),
      "v/p.png": png,
    });
    fc.assert(
      fc.property(
        fc.array(fc.tuple(fc.nat(base.length - 1), fc.integer({ min: 0, max: 255 })), { minLength: 1, maxLength: 8 }),
        fc.nat(base.length),
        (edits, cut) => {
          const bytes = base.slice(0, Math.max(cut, base.length - 40));
          for (const [at, value] of edits) if (at < bytes.length) bytes[at] = value;
          try {
            readMarkdownZip(bytes);
          } catch (error) {
            expect(error).toBeInstanceOf(ImportError);
          }
        },
      ),
      { numRuns: 400, seed: 21 },
    );
  });
});
