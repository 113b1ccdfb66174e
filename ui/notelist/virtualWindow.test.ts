import { describe, expect, it } from "vitest";
import { MARGIN_ROWS, ROW_HEIGHT, moveTarget, rowWindow, scrollToShow } from "./virtualWindow";

describe("the window of mounted rows", () => {
  const height = 700;
  const visible = Math.ceil(height / ROW_HEIGHT) + 1;

  it.each([0, 1, 28, 12_345 * ROW_HEIGHT + 17, 50_000 * ROW_HEIGHT - height])(
    "mounts at most the visible rows and 16 more among 50,000 at scroll %i",
    (scrollTop) => {
      const win = rowWindow(50_000, scrollTop, height, 3);
      const mounted = win.end - win.start + (win.extra >= 0 ? 1 : 0);
      expect(mounted).toBeLessThanOrEqual(visible + 2 * MARGIN_ROWS);
      // Every row in view is mounted.
      expect(win.start).toBeLessThanOrEqual(Math.floor(scrollTop / ROW_HEIGHT));
      expect(win.end).toBeGreaterThanOrEqual(Math.min(50_000, Math.ceil((scrollTop + height) / ROW_HEIGHT)));
    },
  );

  it("mounts the rows in view alone when asked for no margin, the tab stop still kept", () => {
    expect(rowWindow(50_000, 10 * ROW_HEIGHT, height, 11, 0)).toEqual({ start: 10, end: 10 + Math.ceil(height / ROW_HEIGHT), extra: -1 });
    expect(rowWindow(50_000, 10 * ROW_HEIGHT, height, 3, 0).extra).toBe(3);
  });

  it("keeps the tab stop mounted when it is scrolled far away", () => {
    const win = rowWindow(50_000, 20_000 * ROW_HEIGHT, height, 5);
    expect(win.extra).toBe(5);
    expect(rowWindow(50_000, 0, height, 5).extra).toBe(-1);
  });

  it("scrolls a row into view at the nearest edge and leaves a visible row alone", () => {
    expect(scrollToShow(2, 560, 560)).toBe(112);
    expect(scrollToShow(20, 0, 560)).toBe(21 * ROW_HEIGHT - 560);
    expect(scrollToShow(5, 0, 560)).toBe(0);
  });

  it.each([
    ["down", -1, 0],
    ["up", -1, 4],
    ["up", 0, 0],
    ["down", 4, 4],
    ["down", 1, 2],
    ["first", 3, 0],
    ["last", 0, 4],
  ] as const)("moves %s from row %i to row %i of five", (key, from, to) => {
    expect(moveTarget(key, from, 5)).toBe(to);
  });
});
