import { describe, expect, it } from "vitest";
import { clamp, columnLayout, isNarrow, outlineFits, widthForDrag, widthForKey } from "./columns";

describe("column widths", () => {
  it.each([
    // window, stored, sidebar (width, max), list (width, max)
    { w: 1000, stored: {}, side: [224, 244], list: [240, 240] },
    { w: 1440, stored: {}, side: [224, 360], list: [300, 520] },
    { w: 1180, stored: {}, side: [224, 360], list: [283, 420] },
    { w: 1400, stored: { side: 350 }, side: [350, 360], list: [300, 514] },
    { w: 1200, stored: { side: 100, list: 9999 }, side: [180, 360], list: [484, 484] },
    { w: 0, stored: {}, side: [224, 360], list: [288, 440] },
    { w: -5, stored: {}, side: [224, 360], list: [288, 440] },
  ])("at $w px with $stored stored: sidebar $side, list $list", ({ w, stored, side, list }) => {
    const layout = columnLayout(w, stored);
    expect(layout.narrow).toBe(false);
    expect([layout.side!.width, layout.side!.max]).toEqual(side);
    expect([layout.list.width, layout.list.max]).toEqual(list);
  });

  it.each([
    { w: 900, stored: {}, list: 270 },
    { w: 900, stored: { side: 350 }, list: 270 },
    { w: 760, stored: {}, list: 224 },
    { w: 999, stored: { list: 500 }, list: 463 },
  ])("at $w px the layout is narrow: no sidebar column, list $list", ({ w, stored, list }) => {
    const layout = columnLayout(w, stored);
    expect(layout.narrow).toBe(true);
    expect(layout.side).toBeNull();
    expect(layout.list.width).toBe(list);
  });

  it("keeps a stored width that a small window cannot show for when it grows again", () => {
    const stored = { side: 350 };
    expect(columnLayout(900, stored).side).toBeNull();
    expect(columnLayout(1000, stored).side!.width).toBe(244);
    expect(columnLayout(1400, stored).side!.width).toBe(350);
  });

  it("switches to the narrow layout at 999.98 px and below", () => {
    expect(isNarrow(999.98)).toBe(true);
    expect(isNarrow(999.99)).toBe(false);
    expect(isNarrow(0)).toBe(false);
  });

  it.each([
    { w: 1399, stored: {}, fits: false },
    { w: 1400, stored: {}, fits: true },
    // The widest sidebar and list leave the editor 536 px: no room for the outline.
    { w: 1400, stored: { side: 360, list: 520 }, fits: false },
    { w: 1920, stored: { side: 360, list: 520 }, fits: true },
  ])("at $w px with $stored stored, the outline's column fits: $fits", ({ w, stored, fits }) => {
    expect(outlineFits(w, columnLayout(w, stored))).toBe(fits);
  });

  it("rounds, and takes the low end when the range is empty", () => {
    expect(clamp(200.5, 180, 360)).toBe(201);
    expect(clamp(500, 220, 100)).toBe(220);
  });
});

describe("resizing a column", () => {
  const column = { width: 300, min: 220, max: 400 };
  const key = (name: string, mods: Partial<{ shiftKey: boolean; ctrlKey: boolean; altKey: boolean; metaKey: boolean }> = {}) => ({
    key: name,
    shiftKey: false,
    ctrlKey: false,
    altKey: false,
    metaKey: false,
    ...mods,
  });

  it.each([
    ["ArrowLeft", {}, 284],
    ["ArrowRight", {}, 316],
    ["ArrowLeft", { shiftKey: true }, 236],
    ["ArrowRight", { shiftKey: true }, 364],
    ["Home", {}, 220],
    ["End", {}, 400],
    ["ArrowRight", { ctrlKey: true }, null],
    ["Home", { altKey: true }, null],
    ["End", { metaKey: true }, null],
    ["ArrowUp", {}, null],
  ] as const)("%s %o gives %s", (name, mods, expected) => {
    expect(widthForKey(key(name, mods), column)).toBe(expected);
  });

  it("stops the arrow keys at the limits", () => {
    expect(widthForKey(key("ArrowLeft", { shiftKey: true }), { ...column, width: 230 })).toBe(220);
    expect(widthForKey(key("ArrowRight"), { ...column, width: 395 })).toBe(400);
  });

  it("drags by the pointer's movement, rounded and clamped", () => {
    expect(widthForDrag(300, 100, 140.6, column)).toBe(341);
    expect(widthForDrag(300, 100, -500, column)).toBe(220);
    expect(widthForDrag(300, 100, 900, column)).toBe(400);
  });
});
