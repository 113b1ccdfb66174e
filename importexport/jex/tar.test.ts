import { describe, expect, it } from "vitest";
import { TarFormatError, readTar, tarNumber } from "./tar";
import { tar, tarHeader } from "./testing";

const names = (bytes: Uint8Array) => readTar(bytes).entries.map((e) => e.name);

describe("reading a tar archive", () => {
  it("gives regular files with their data and passes over links, devices and folders", () => {
    const result = readTar(
      tar([
        { name: "a.md", data: "hello" },
        { name: "link.md", type: "1" },
        { name: "sym.md", type: "2" },
        { name: "dev", type: "3" },
        { name: "fifo", type: "6" },
        { name: "dir/", type: "5" },
        { name: "b.md", data: new Uint8Array(700).fill(7) },
      ]),
    );
    expect(result.entries.map((e) => [e.name, e.data.length])).toEqual([
      ["a.md", 5],
      ["b.md", 700],
    ]);
    expect(new TextDecoder().decode(result.entries[0]!.data)).toBe("hello");
    expect(result.warnings).toEqual([]);
  });

  it("takes a name from an extended header over a long name over the header's prefix form", () => {
    const pax = (path: string) => {
      const body = ` path=${path}\n`;
      let len = body.length + 2;
      if (String(len).length + body.length !== len) len += 1;
      return `${len}${body}`;
    };
    expect(
      names(
        tar([
          { name: "x", type: "x", data: pax("from-pax.md") },
          { name: "ignored", type: "L", data: "from-long.md\0" },
          { name: "header.md" },
          { name: "././@LongLink", type: "L", data: "long-only.md\0" },
          { name: "header2.md" },
          { name: "c.md", prefix: "some/folder" },
          { name: "global", type: "g", data: pax("nowhere") },
          { name: "after-global.md" },
        ]),
      ),
    ).toEqual(["from-pax.md", "long-only.md", "some/folder/c.md", "after-global.md"]);
  });

  it.each([
    ["an empty archive", new Uint8Array(0)],
    ["only zero blocks", new Uint8Array(1024)],
  ])("reads %s as no entries", (_, bytes) => {
    expect(readTar(bytes)).toEqual({ entries: [], warnings: [] });
  });

  const good = { name: "first.md", data: "one" };
  const hugeBase256 = Uint8Array.of(0x80, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff);
  it.each([
    ["a bad checksum", { name: "second.md", data: "two", checksumDelta: 1 }, "tar: bad header checksum at offset 1024, rest of archive skipped"],
    ["an unreadable size", { name: "second.md", sizeField: new TextEncoder().encode("12x45\0") }, "tar: bad size at offset 1024, rest of archive skipped"],
    ["a huge declared size", { name: "second.md", sizeField: hugeBase256 }, "tar: archive truncated, last entry skipped"],
  ])("keeps the entries before %s and warns", (_, bad, warning) => {
    const result = readTar(tar([good, bad, { name: "third.md" }]));
    expect(result.entries.map((e) => e.name)).toEqual(["first.md"]);
    expect(result.warnings).toEqual([warning]);
  });

  it("warns about a truncated last entry and about trailing garbage", () => {
    const whole = tar([good, { name: "second.md", data: new Uint8Array(2000) }], { end: false });
    expect(readTar(whole.subarray(0, whole.length - 600)).warnings).toEqual(["tar: archive truncated, last entry skipped"]);
    const garbage = new Uint8Array([...tar([good], { end: false }), 1, 2, 3]);
    expect(readTar(garbage)).toMatchObject({ entries: [{ name: "first.md" }], warnings: ["tar: trailing garbage ignored"] });
  });

  it.each([
    ["a first header with a bad checksum", tar([{ ...good, checksumDelta: -3 }])],
    ["a first entry that runs past the end", tarHeader({ name: "a" }, 5000)],
    ["a few bytes that are not zero", Uint8Array.of(1, 2, 3)],
    ["text", new TextEncoder().encode("not a tar archive at all ".repeat(40))],
  ])("refuses %s as no tar archive", (_, bytes) => {
    expect(() => readTar(bytes)).toThrow(TarFormatError);
  });

  it.each([
    ["octal text", "0000012\0", 10],
    ["octal with spaces", " 12 \0", 10],
    ["empty", "\0\0\0", 0],
    ["not octal", "89\0", -1],
  ])("reads a header number as %s", (_, field, n) => {
    const bytes = new Uint8Array(12);
    bytes.set(new TextEncoder().encode(field));
    expect(tarNumber(bytes, 0, 12)).toBe(n);
  });

  it("reads a base-256 header number", () => {
    expect(tarNumber(Uint8Array.of(0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2), 0, 12)).toBe(258);
  });
});
