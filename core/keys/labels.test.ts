import { describe, expect, it } from "vitest";
import * as labels from "./labels";

describe("the fixed labels", () => {
  const entries = Object.entries(labels as Record<string, unknown>).filter((entry): entry is [string, string] => typeof entry[1] === "string");

  it("are all different, so no derived key or wrap can stand in for another", () => {
    expect(entries.length).toBeGreaterThan(0);
    expect(new Set(entries.map(([, text]) => text)).size).toBe(entries.length);
  });

  it("are printable ASCII, and every key-derivation context is exactly 8 bytes", () => {
    for (const [name, text] of entries) {
      expect(text, name).toMatch(/^[\x20-\x7e]+$/);
      if (name.endsWith("_CONTEXT")) expect(text.length, name).toBe(8);
    }
  });
});
