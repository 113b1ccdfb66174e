import { describe, expect, it } from "vitest";
import { type PaneName, nextPane } from "./panes";

const ALL: PaneName[] = ["side", "list", "editor"];

describe("the pane F6 goes to", () => {
  it.each([
    [ALL, "side", false, "list"],
    [ALL, "list", false, "editor"],
    [ALL, "editor", false, "side"],
    [ALL, "side", true, "editor"],
    [ALL, "editor", true, "list"],
    [ALL, null, false, "side"],
    [ALL, null, true, "editor"],
    // The narrow window has its sidebar out of the grid.
    [["list", "editor"], "editor", false, "list"],
    [["editor", "list"], "list", true, "editor"],
    [["list", "editor"], null, false, "list"],
    [[], null, false, null],
  ] as const)("among %j from %s (backwards: %s) is %s", (present, current, backwards, expected) => {
    expect(nextPane(present, current, backwards)).toBe(expected);
  });
});
