import { describe, expect, it } from "vitest";
import { isContextMenuKey, placeMenu } from "./menuPlacement";

describe("context menu placement", () => {
  const window = { width: 1000, height: 700 };
  const menu = { width: 200, height: 150 };
  it.each([
    { at: { x: 100, y: 100 }, place: { left: 100, top: 100 }, why: "at the pointer when it fits" },
    { at: { x: 990, y: 690 }, place: { left: 792, top: 542 }, why: "shifted to keep 8 px from the right and bottom" },
    { at: { x: 792, y: 542 }, place: { left: 792, top: 542 }, why: "exactly at the margin" },
    { at: { x: 900, y: 10 }, place: { left: 792, top: 10 }, why: "shifted left only" },
  ])("$why", ({ at, place }) => {
    expect(placeMenu(at, menu, window)).toEqual(place);
  });

  it("keeps the start of a menu taller than the window on screen", () => {
    expect(placeMenu({ x: 50, y: 300 }, { width: 200, height: 900 }, window)).toEqual({ left: 50, top: 8 });
  });
});

describe("keys that open a row's context menu", () => {
  const key = (key: string, shiftKey = false, ctrlKey = false) => ({ key, shiftKey, ctrlKey, altKey: false, metaKey: false });
  it.each([
    { event: key("ContextMenu"), opens: true },
    { event: key("F10", true), opens: true },
    { event: key("F10"), opens: false },
    { event: key("F10", true, true), opens: false },
    { event: key("Enter", true), opens: false },
  ])("$event.key shift=$event.shiftKey ctrl=$event.ctrlKey: $opens", ({ event, opens }) => {
    expect(isContextMenuKey(event)).toBe(opens);
  });
});
