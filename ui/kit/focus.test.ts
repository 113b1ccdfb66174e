import { describe, expect, it } from "vitest";
import { type FocusReturnFacts, focusAfterClose, nextInCycle } from "./focus";

// Elements as names: which layer holds them and whether they are still there.
interface Fake {
  name: string;
  layer: "closed" | "top" | "page";
  connected?: boolean;
  inert?: boolean;
}

function facts(active: Fake | null, opener: Fake | null, top: Fake | null): FocusReturnFacts<Fake> {
  return {
    active,
    opener,
    top,
    isInClosedLayer: (e) => e.layer === "closed",
    isConnected: (e) => e.connected !== false,
    isInert: (e) => e.inert === true,
    isInTop: (e) => e.layer === "top",
    firstTargetOf: (t) => ({ name: `first of ${t.name}`, layer: "top" }),
  };
}

const describeChoice = (choice: ReturnType<typeof focusAfterClose<Fake>>) =>
  choice.kind === "focus" ? choice.element.name : choice.kind;

describe("where the focus goes when a layer closes", () => {
  const top: Fake = { name: "settings", layer: "top" };
  it.each([
    {
      when: "the focus already moved to a live element outside",
      active: { name: "editor", layer: "page" } as Fake,
      opener: { name: "button", layer: "page" } as Fake,
      top: null,
      goes: "stay",
    },
    {
      when: "the focus is inside the closed layer",
      active: { name: "cancel", layer: "closed" } as Fake,
      opener: { name: "button", layer: "page" } as Fake,
      top: null,
      goes: "button",
    },
    {
      when: "the focus was dropped (nothing focused)",
      active: null,
      opener: { name: "button", layer: "page" } as Fake,
      top: null,
      goes: "button",
    },
    {
      when: "a confirmation above a dialog closes",
      active: null,
      opener: { name: "delete in settings", layer: "top" } as Fake,
      top,
      goes: "delete in settings",
    },
    {
      when: "the opener is gone from the page",
      active: null,
      opener: { name: "row", layer: "page", connected: false } as Fake,
      top,
      goes: "first of settings",
    },
    {
      when: "the opener is behind another dialog",
      active: null,
      opener: { name: "row", layer: "page", inert: true } as Fake,
      top,
      goes: "first of settings",
    },
    {
      when: "the opener lies outside the new top layer",
      active: null,
      opener: { name: "row", layer: "page" } as Fake,
      top,
      goes: "first of settings",
    },
    {
      when: "the opener is gone and no layer is left",
      active: null,
      opener: { name: "row", layer: "page", connected: false } as Fake,
      top: null,
      goes: "none",
    },
  ])("$when: $goes", ({ active, opener, top: newTop, goes }) => {
    expect(describeChoice(focusAfterClose(facts(active, opener, newTop)))).toBe(goes);
  });
});

describe("Tab inside a layer", () => {
  const items = ["a", "b", "c"];
  it.each([
    { from: "a", back: false, to: "b" },
    { from: "c", back: false, to: "a" },
    { from: "a", back: true, to: "c" },
    { from: null, back: false, to: "a" },
    { from: null, back: true, to: "c" },
    { from: "elsewhere", back: false, to: "a" },
  ])("from $from (backwards: $back) goes to $to", ({ from, back, to }) => {
    expect(nextInCycle(items, from, back)).toBe(to);
  });

  it("does nothing in a layer with nothing to focus", () => {
    expect(nextInCycle([], null, false)).toBeNull();
  });
});
