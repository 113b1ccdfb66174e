import { deflateSync, strToU8, zipSync } from "fflate";
import { describe, expect, it } from "vitest";
import { ZipFormatError, crc32, readZip } from "./zip";

const limits = { maxEntryBytes: 1000, maxTotalBytes: 1500 };

/** A one-entry zip whose headers claim `size` uncompressed bytes, with the given unix mode. */
function craft(name: string, real: Uint8Array, opts: { size?: number; mode?: number; crc?: number; utf8?: boolean; nameBytes?: Uint8Array } = {}): Uint8Array {
  const nameBytes = opts.nameBytes ?? strToU8(name);
  const data = deflateSync(real);
  const size = opts.size ?? real.length;
  const crc = opts.crc ?? crc32(real);
  const local = new Uint8Array(30 + nameBytes.length);
  const lv = new DataView(local.buffer);
  lv.setUint32(0, 0x04034b50, true);
  lv.setUint16(8, 8, true);
  lv.setUint32(14, crc, true);
  lv.setUint32(18, data.length, true);
  lv.setUint32(22, size, true);
  lv.setUint16(26, nameBytes.length, true);
  local.set(nameBytes, 30);
  const central = new Uint8Array(46 + nameBytes.length);
  const cv = new DataView(central.buffer);
  cv.setUint32(0, 0x02014b50, true);
  cv.setUint16(4, (3 << 8) | 20, true);
  cv.setUint16(8, opts.utf8 ? 0x800 : 0, true);
  cv.setUint16(10, 8, true);
  cv.setUint32(16, crc, true);
  cv.setUint32(20, data.length, true);
  cv.setUint32(24, size, true);
  cv.setUint16(28, nameBytes.length, true);
  cv.setUint32(38, ((opts.mode ?? 0o100644) << 16) >>> 0, true);
  central.set(nameBytes, 46);
  const eocd = new Uint8Array(22);
  const ev = new DataView(eocd.buffer);
  ev.setUint32(0, 0x06054b50, true);
  ev.setUint16(8, 1, true);
  ev.setUint16(10, 1, true);
  ev.setUint32(12, central.length, true);
  ev.setUint32(16, local.length + data.length, true);
  const out = new Uint8Array(local.length + data.length + central.length + eocd.length);
  out.set(local, 0);
  out.set(data, local.length);
  out.set(central, local.length + data.length);
  out.set(eocd, local.length + data.length + central.length);
  return out;
}

describe("the zip reader", () => {
  it("skips entries over the entry limit and the total, with a warning, and unpacks the rest", () => {
    const zip = zipSync({ "a.bin": new Uint8Array(900), "b.bin": new Uint8Array(900), "c.bin": new Uint8Array(1001), "d.bin": new Uint8Array(500) });
    const { entries, warnings } = readZip(zip, limits);
    expect(entries.map((e) => e.name)).toEqual(["a.bin", "d.bin"]);
    expect(warnings).toEqual(["b.bin: skipped, too large", "c.bin: skipped, too large"]);
  });

  it("stops a bomb whose header understates its size at the declared size", () => {
    const bomb = craft("bomb.md", new Uint8Array(5_000_000), { size: 100 });
    expect(() => readZip(bomb, limits)).toThrow(ZipFormatError);
  });

  it.each([
    ["a symbolic link", craft("link.md", strToU8("/etc/passwd"), { mode: 0o120777 }), "link.md: skipped, symbolic link"],
    ["a name flagged UTF-8 that is not", craft("x", strToU8("x"), { utf8: true, nameBytes: new Uint8Array([0x61, 0xff, 0x2e, 0x6d, 0x64]) }), "entry 1: skipped, name is not valid UTF-8"],
  ])("leaves out %s", (_, zip, warning) => {
    expect(readZip(zip, limits)).toEqual({ entries: [], warnings: [warning] });
  });

  it("reads a legacy name that is not UTF-8 in the old code page", () => {
    const zip = craft("x", strToU8("x"), { nameBytes: new Uint8Array([0x82, 0x2e, 0x6d, 0x64]) });
    expect(readZip(zip, limits).entries[0]?.name).toBe("é.md");
  });

  it("fails on a wrong checksum", () => {
    expect(() => readZip(craft("a.md", strToU8("hello"), { crc: 1 }), limits)).toThrow(/checksum/);
  });
});
