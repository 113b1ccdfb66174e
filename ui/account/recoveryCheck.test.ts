import { describe, expect, it } from "vitest";
import { groupMatches, keyGroups, pickGroups } from "./recoveryCheck";

describe("the recovery key check", () => {
  it("always picks two different groups in ascending order, every pair reachable", () => {
    const seen = new Set<string>();
    const steps = 13;
    for (let a = 0; a < steps; a += 1) {
      for (let b = 0; b < steps - 1; b += 1) {
        const [x, y] = pickGroups(steps, (() => {
          const values = [(a + 0.5) / steps, (b + 0.5) / (steps - 1)];
          return () => values.shift()!;
        })());
        expect(x).toBeLessThan(y);
        expect(y).toBeLessThan(steps);
        seen.add(`${x},${y}`);
      }
    }
    expect(seen.size).toBe((steps * (steps - 1)) / 2);
  });

  it("accepts a group typed in lower case with blanks around it, nothing else", () => {
    const groups = keyGroups("ABCD-EF23-GH45");
    expect(groups).toEqual(["ABCD", "EF23", "GH45"]);
    expect(groupMatches("  ef23 ", groups[1]!)).toBe(true);
    expect(groupMatches("EF2", groups[1]!)).toBe(false);
    expect(groupMatches("E F23", groups[1]!)).toBe(false);
  });
});
