import { describe, expect, it } from "vitest";
import { cutBatches } from "./engine";

const change = (chars: number) => ({ change: { blob: "x".repeat(chars) } });
const sizes = (batches: { change: { blob: string } }[][]) => batches.map((b) => b.length);

describe("cutting changes into push batches", () => {
  it("takes at most 100 changes a batch", () => {
    expect(sizes(cutBatches(Array.from({ length: 250 }, () => change(10))))).toEqual([100, 100, 50]);
  });

  it("starts a new batch before the text would pass 8,000,000 characters, and never leaves a batch empty", () => {
    expect(sizes(cutBatches([change(4_000_000), change(4_000_000), change(1)]))).toEqual([2, 1]);
    expect(sizes(cutBatches([change(3_000_000), change(5_000_001), change(9_000_000), change(1)]))).toEqual([1, 1, 1, 1]);
    expect(cutBatches([])).toEqual([]);
  });
});
