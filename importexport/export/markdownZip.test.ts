import { unzipSync } from "fflate";
import { describe, expect, it } from "vitest";
import { type Item, type ResourceItem, makeNote, makeNotebook, makeResource, makeTag } from "../../core/store/item";
import { readMarkdownZip } from "../markdown/reader";
import { readZip } from "../zip";
import { type ExportSource, exportFileName, exportMarkdownZip, zipFiles } from "./markdownZip";
import { FolderNames, sanitiseName } from "./names";

const T0 = Date.UTC(2024, 2, 1, 12, 0, 0, 250);
let clock = T0;
const at = (id: string) => ({ id, now: clock++ });
const dec = new TextDecoder();

function source(items: Item[], blobs: Record<string, Uint8Array | Error> = {}): ExportSource {
  return {
    items: async () => items,
    readAttachment: async (r: ResourceItem) => {
      const data = blobs[r.id];
      if (data instanceof Error) throw data;
      return data ?? null;
    },
  };
}

async function unpack(src: ExportSource): Promise<{ paths: string[]; text: (p: string) => string; files: Record<string, Uint8Array> }> {
  const files = unzipSync(await exportMarkdownZip(src, T0));
  return { paths: Object.keys(files), text: (p) => dec.decode(files[p]), files };
}

describe("exporting all notes as a zip of Markdown", () => {
  const work = makeNotebook({ title: "Work" }, at("nb-work"));
  const projects = makeNotebook({ title: "Projects", parentId: work.id }, at("nb-projects"));
  const reserved = makeNotebook({ title: "_resources" }, at("nb-reserved"));
  const trashedBook = { ...makeNotebook({ title: "Old" }, at("nb-old")), trashedAt: T0 };
  const home = makeTag({ name: "Home" }, at("tag-home"));
  const workTag = makeTag({ name: "Work" }, at("tag-work"));
  const image = makeResource({ blobId: "b1", mime: "image/png", filename: "my file (1).png" }, at("res-image"));
  const noName = makeResource({ blobId: "b2", mime: "application/pdf", filename: "" }, at("res-noname"));
  const missing = makeResource({ blobId: "b3", mime: "image/png", filename: "gone.png" }, at("res-missing"));
  const broken = makeResource({ blobId: "b4", mime: "image/png", filename: "broken.png" }, at("res-broken"));
  const items: Item[] = [
    work, projects, reserved, trashedBook, home, workTag, image, noName, missing, broken,
    makeNote({ notebookId: projects.id, title: "Plan", body: `![](:/${image.id}) and [doc](:/${noName.id})`, tagIds: [workTag.id, home.id, "tag-none"] }, at("n1")),
    makeNote({ notebookId: projects.id, title: "plan", body: `<:/${missing.id}> ':/${broken.id}' x:/${image.id}` }, at("n2")),
    makeNote({ notebookId: projects.id, title: "Plan" }, at("n3")),
    makeNote({ notebookId: null, title: "a/b? c" }, at("n4")),
    makeNote({ notebookId: null, title: "_resources", body: `(:/${image.id})` }, at("n5")),
    makeNote({ notebookId: reserved.id, title: "" }, at("n6")),
    { ...makeNote({ notebookId: work.id, title: "Trashed" }, at("n7")), trashedAt: T0 },
    { ...makeNote({ notebookId: trashedBook.id, title: "In old" }, at("n8")), trashedAt: T0 },
    { ...makeNote({ notebookId: work.id, title: "Deleted" }, at("n9")), deleted: true },
    makeNote({ notebookId: "nb-unknown", title: "Lost" }, at("n10")),
  ];
  const blobs = { [image.id]: Uint8Array.of(1, 2, 3), [noName.id]: Uint8Array.of(4), [broken.id]: new Error("cannot open") };

  it("lays out folders, unique names and attachments, leaving out the trash", async () => {
    const { paths } = await unpack(source(items, blobs));
    expect(paths).toEqual([
      "_resources/my file (1).png",
      "_resources/res-noname.pdf",
      "Work/Projects/Plan.md",
      "Work/Projects/plan (2).md",
      "Work/Projects/Plan (3).md",
      "a_b_ c.md",
      "_resources.md",
      "_resources (2)/Untitled.md",
      "Lost.md",
    ]);
  });

  it("writes front matter and rewrites references to exported attachments only", async () => {
    const { text } = await unpack(source(items, blobs));
    expect(text("Work/Projects/Plan.md")).toBe(
      [
        "---",
        'title: "Plan"',
        "created: 2024-03-01T12:00:00.260Z",
        "updated: 2024-03-01T12:00:00.260Z",
        "tags:",
        '  - "Home"',
        '  - "Work"',
        "---",
        "",
        "![](../../_resources/my%20file%20%281%29.png) and [doc](../../_resources/res-noname.pdf)",
      ].join("\n"),
    );
    expect(text("Work/Projects/plan (2).md")).toMatch(new RegExp(`---\n\n<:/${missing.id}> ':/${broken.id}' x:/${image.id}$`));
    expect(text("Work/Projects/plan (2).md")).not.toContain("tags:");
    expect(text("_resources.md")).toMatch(/\n\n\(_resources\/my%20file%20%281%29\.png\)$/);
  });

  it("reads back through the Markdown reader as the same notes, notebooks, tags and attachments", async () => {
    const bundle = readMarkdownZip(await exportMarkdownZip(source(items, blobs), T0));
    expect(bundle.notebooks.map((n) => [n.key, n.parentKey, n.title]).sort()).toEqual([
      ["Work", null, "Work"],
      ["Work/Projects", "Work", "Projects"],
      ["_resources (2)", null, "_resources (2)"],
    ]);
    const plan = bundle.notes.find((n) => n.key === "Work/Projects/Plan.md")!;
    expect(plan).toMatchObject({
      title: "Plan",
      notebookKey: "Work/Projects",
      body: "![](:/_resources/my file (1).png) and [doc](:/_resources/res-noname.pdf)",
      createdAt: Date.parse("2024-03-01T12:00:00.260Z"),
      updatedAt: Date.parse("2024-03-01T12:00:00.260Z"),
    });
    expect(plan.tagKeys.map((k) => bundle.tags.find((t) => t.key === k)!.name)).toEqual(["Home", "Work"]);
    expect(bundle.notes.map((n) => n.title).sort()).toEqual(["Lost", "Plan", "Plan", "Untitled", "_resources", "a/b? c", "plan"].sort());
    expect(bundle.resources.map((r) => [r.key, r.mime, [...r.data]])).toEqual([
      ["_resources/my file (1).png", "image/png", [1, 2, 3]],
      ["_resources/res-noname.pdf", "application/pdf", [4]],
    ]);
  });

  it("puts every notebook of a loop of parents at the top level", async () => {
    const a = makeNotebook({ title: "A", parentId: "nb-b" }, at("nb-a"));
    const b = makeNotebook({ title: "B", parentId: "nb-a" }, at("nb-b"));
    const c = makeNotebook({ title: "C", parentId: "nb-a" }, at("nb-c"));
    const notes = [a, b, c].map((nb, i) => makeNote({ notebookId: nb.id, title: `n${i}` }, at(`loop-${i}`)));
    const { paths } = await unpack(source([a, b, c, ...notes]));
    expect(paths.sort()).toEqual(["A/C/n2.md", "A/n0.md", "B/n1.md"]);
  });

  it("names the archive after today's local date", () => {
    expect(exportFileName(new Date(2024, 0, 5, 23, 59).getTime())).toBe("Inkwarden-2024-01-05.zip");
  });
});

describe("building the archive", () => {
  it("gives the page turns while it deflates and still writes every entry whole, in order, with the export time", async () => {
    const files = Array.from({ length: 40 }, (_, i) => ({ path: `Notes/${i}.md`, data: new TextEncoder().encode(`note ${i} `.repeat(200 + i)) }));
    let now = 0;
    let turns = 0;
    let waiting = true;
    const count = () => {
      if (!waiting) return;
      turns++;
      setTimeout(count, 0);
    };
    setTimeout(count, 0);
    // The clock is read once an entry, 5 ms on each time, so a slice ends every fifth entry or so.
    const bytes = await zipFiles(files, T0, () => (now += 5));
    waiting = false;
    expect(turns).toBeGreaterThanOrEqual(6);
    const { entries, warnings } = readZip(bytes, { maxEntryBytes: 1 << 20, maxTotalBytes: 1 << 24 });
    expect(warnings).toEqual([]);
    expect(entries.map((e) => e.name)).toEqual(files.map((f) => f.path));
    entries.forEach((e, i) => expect(dec.decode(e.data)).toBe(dec.decode(files[i]?.data)));
    const view = new DataView(bytes.buffer, bytes.byteOffset);
    const dosTime = view.getUint16(10, true);
    const dosDate = view.getUint16(12, true);
    const local = new Date(T0);
    expect([dosDate >> 9, (dosDate >> 5) & 15, dosDate & 31, dosTime >> 11]).toEqual([
      local.getFullYear() - 1980, local.getMonth() + 1, local.getDate(), local.getHours(),
    ]);
  });
});

describe("export names", () => {
  it.each([
    ["a/b\\c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j"],
    ["tab\there\u007f", "tab_here_"],
    ["  dots and spaces . . ", "dots and spaces"],
    ["...", "Untitled"],
    ["", "Untitled"],
    [`${"x".repeat(99)}😀tail`, "x".repeat(99)],
    [`${"y".repeat(98)} z${"w".repeat(20)}`, `${"y".repeat(98)} z`],
  ])("sanitises %j", (name, expected) => {
    expect(sanitiseName(name)).toBe(expected);
  });

  it("numbers names within a folder regardless of letter case", () => {
    const names = new FolderNames(["_resources"]);
    expect(["Plan", "PLAN", "plan (2)", "Plan", "_Resources"].map((n) => names.take(n, ".md"))).toEqual([
      "Plan.md", "PLAN (2).md", "plan (2) (2).md", "Plan (3).md", "_Resources.md",
    ]);
    expect(names.take("_Resources")).toBe("_Resources (2)");
  });
});
