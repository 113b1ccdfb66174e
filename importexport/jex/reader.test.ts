import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { ImportError } from "../errors";
import { readJex } from "./reader";
import { type TarEntry, joplinItem, tar } from "./testing";

const ID = (n: number) => n.toString(16).padStart(32, "0");
const item = (id: string, title: string, body: string | null, props: Record<string, string | number>): TarEntry => ({
  name: `${id}.md`,
  data: joplinItem(title, body, { id, ...props }),
});
const read = (entries: TarEntry[], language: "en" | "ru" = "en") =>
  readJex([{ name: "export.jex", data: tar(entries) }], { language });

describe("reading a Joplin export", () => {
  it("builds nested notebooks, notes with tags and times, and attachments", () => {
    const [work, projects, note, tag, oldTag, res] = [1, 2, 3, 4, 5, 6].map(ID) as string[];
    const bundle = read([
      item(work!, "Work", null, { type_: 2, parent_id: "" }),
      item(projects!, "Projects", null, { type_: 2, parent_id: work! }),
      item(note!, "Plan", `See ![](:/${res}) and [x](:/${work})`, {
        type_: 1,
        parent_id: projects!,
        created_time: "2020-01-02T03:04:05.000Z",
        user_created_time: "2019-12-31T00:00:00.000Z",
        updated_time: "2020-02-01T00:00:00.000Z",
        is_todo: 0,
      }),
      item(tag!, "urgent", null, { type_: 5 }),
      item(oldTag!, "gone", null, { type_: 5, deleted_time: 1700000000000 }),
      item(ID(7), "", null, { type_: 6, note_id: note!, tag_id: tag! }),
      item(ID(8), "", null, { type_: 6, note_id: note!, tag_id: tag! }),
      item(ID(9), "", null, { type_: 6, note_id: note!, tag_id: oldTag! }),
      item(res!, "diagram", null, { type_: 4, mime: "image/png", file_extension: "png" }),
      { name: `resources/${res}.png`, data: Uint8Array.of(1, 2, 3) },
      { name: "./info.json", data: "{}" },
    ]);
    expect(bundle.notebooks).toEqual([
      { key: work, parentKey: null, title: "Work" },
      { key: projects, parentKey: work, title: "Projects" },
    ]);
    expect(bundle.notes).toEqual([
      {
        key: note,
        notebookKey: projects,
        title: "Plan",
        body: `See ![](:/${res}) and [x](:/${work})`,
        tagKeys: [tag],
        createdAt: Date.UTC(2019, 11, 31),
        updatedAt: Date.UTC(2020, 1, 1),
      },
    ]);
    expect(bundle.tags).toEqual([{ key: tag, name: "urgent" }]);
    expect(bundle.resources).toEqual([{ key: res, filename: "diagram.png", mime: "image/png", data: Uint8Array.of(1, 2, 3) }]);
    expect(bundle.warnings).toEqual([]);
  });

  it("keeps a body's own property-like lines apart from the properties", () => {
    const bundle = read([{ name: "n.md", data: "Title\r\n\r\nline one\r\nkey: not a prop\r\n\r\nafter\r\n\r\nid: abc\r\ntype_: 1\r\n\r\n" }]);
    expect(bundle.notes[0]).toMatchObject({ key: "abc", title: "Title", body: "line one\nkey: not a prop\n\nafter" });
  });

  it("turns to-dos into checklist lines with the due time in UTC, and counts them in one warning", () => {
    const due = Date.UTC(2024, 4, 6, 7, 8);
    const bundle = read([
      item(ID(1), "Buy milk", "two litres", { type_: 1, is_todo: 1, todo_completed: 1700000000000, todo_due: due }),
      item(ID(2), "  ", "", { type_: 1, is_todo: 1, todo_completed: 0, todo_due: 0 }),
    ]);
    expect(bundle.notes.map((n) => n.body)).toEqual([
      "- [x] Buy milk\nDue: 2024-05-06 07:08 UTC\n\ntwo litres",
      "- [ ] Untitled",
    ]);
    expect(bundle.warnings).toEqual(["2 to-dos imported as checklists (due dates kept as text; reminders not imported)"]);
    const ru = read([item(ID(1), "", "", { type_: 1, is_todo: 1, todo_due: due }), item(ID(2), "", null, { type_: 2 })], "ru");
    expect(ru.notes[0]!.body).toBe("- [ ] Без названия\nСрок: 2024-05-06 07:08 UTC");
    expect(ru.notebooks[0]!.title).toBe("Без названия");
    expect(ru.warnings).toEqual(["Задачи импортированы как чек-листы: 1 задача (сроки сохранены текстом, напоминания не переносятся)"]);
  });

  it.each([
    ["filename and file_extension", { filename: "photo", file_extension: "jpg" }, "photo.jpg", "image/jpeg"],
    ["an extension already in the name", { filename: "photo.JPG", file_extension: ".jpg", mime: "image/jpeg" }, "photo.JPG", "image/jpeg"],
    ["a name with its own other extension", { filename: "scan.pdf", file_extension: "png" }, "scan.pdf", "application/pdf"],
    ["only the MIME type", { mime: "image/png" }, `${ID(1)}.png`, "image/png"],
    ["an unknown MIME type", { mime: "x/unknown" }, ID(1), "x/unknown"],
  ])("names a resource from %s", (_, props, filename, mime) => {
    const bundle = read([item(ID(1), "", null, { type_: 4, ...props }), { name: `resources/${ID(1)}`, data: "x" }]);
    expect(bundle.resources.map((r) => [r.filename, r.mime])).toEqual([[filename, mime]]);
  });

  it("warns about what it cannot use and goes on", () => {
    const [deletedBook, note] = [ID(1), ID(2)];
    const bundle = read([
      item(deletedBook, "Old", null, { type_: 2, deleted_time: 5 }),
      item(note, "Orphan", "body", { type_: 1, parent_id: deletedBook }),
      item(ID(3), "pic", null, { type_: 4, mime: "image/png" }),
      item(ID(4), "alarm", null, { type_: 9 }),
      { name: "bad.md", data: Uint8Array.of(0xff, 0xfe, 0x00) },
      item(ID(5), "Loop", null, { type_: 2, parent_id: ID(5) }),
    ]);
    expect(bundle.notes.map((n) => [n.key, n.notebookKey])).toEqual([[note, null]]);
    expect(bundle.resources).toEqual([]);
    expect(bundle.notebooks).toEqual([{ key: ID(5), parentKey: null, title: "Loop" }]);
    expect(bundle.warnings).toEqual([
      `resource ${ID(3)}: file data missing`,
      `${ID(4)}.md: unsupported item type 9`,
      "bad.md: cannot parse",
      'notebook cycle broken at "Loop"',
    ]);
  });

  it("reads nothing from entries outside the top of the archive", () => {
    const bundle = read([
      { name: "../evil.md", data: joplinItem("Evil", "x", { id: "e", type_: 1 }) },
      { name: "/abs.md", data: joplinItem("Abs", "x", { id: "a", type_: 1 }) },
      { name: "sub/deep.md", data: joplinItem("Deep", "x", { id: "d", type_: 1 }) },
      { name: "resources/../../x.png", data: "x" },
      item(ID(1), "Kept", "", { type_: 1 }),
    ]);
    expect(bundle.notes.map((n) => n.title)).toEqual(["Kept"]);
  });

  it("fails with the dialog's message on something that is no tar archive", () => {
    expect(() => readJex([{ name: "x.jex", data: new TextEncoder().encode("hello".repeat(200)) }], { language: "en" })).toThrow(
      new ImportError("Not a valid tar archive"),
    );
  });

  it("never throws anything but its own error on damaged archives", () => {
    const base = tar([
      item(ID(1), "Book", null, { type_: 2 }),
      item(ID(2), "Note", "body", { type_: 1, parent_id: ID(1), is_todo: 1 }),
      item(ID(3), "f", null, { type_: 4 }),
      { name: `resources/${ID(3)}.bin`, data: new Uint8Array(600) },
    ]);
    fc.assert(
      fc.property(
        fc.array(fc.tuple(fc.nat(base.length - 1), fc.integer({ min: 0, max: 255 })), { maxLength: 20 }),
        fc.nat(base.length),
        (edits, cut) => {
          const bytes = base.slice(0, cut);
          for (const [at, value] of edits) if (at < bytes.length) bytes[at] = value;
          try {
            const bundle = readJex([{ name: "f.jex", data: bytes }], { language: "en" });
            expect(Array.isArray(bundle.warnings)).toBe(true);
          } catch (error) {
            expect(error).toBeInstanceOf(ImportError);
          }
        },
      ),
      { numRuns: 300, seed: 22 },
    );
  });
});
