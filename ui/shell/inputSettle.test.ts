import { describe, expect, it } from "vitest";
import { InputSettle } from "./inputSettle";

/** A clock whose sleeps pass at once, with input arriving at given times. */
function fixture(arrivals: number[]) {
  let time = 0;
  const settle = new InputSettle({
    now: () => time,
    sleep: async (ms) => {
      const until = time + ms;
      while (arrivals.length > 0 && arrivals[0]! <= until) {
        time = arrivals.shift()!;
        settle.seen();
      }
      time = until;
    },
  });
  return { settle, at: () => time, set: (t: number) => (time = t) };
}

describe("waiting for typing to pause", () => {
  it("goes on at once when nothing was typed lately", async () => {
    const f = fixture([]);
    f.set(10_000);
    await f.settle.settled(150, 1500);
    expect(f.at()).toBe(10_000);
  });

  it("waits until keys still arriving have paused", async () => {
    const f = fixture([30, 60, 90, 120]);
    f.settle.seen();
    await f.settle.settled(150, 1500);
    expect(f.at()).toBe(270);
  });

  it("stops waiting at the limit while keys keep coming", async () => {
    const f = fixture(Array.from({ length: 100 }, (_, i) => (i + 1) * 50));
    f.settle.seen();
    await f.settle.settled(150, 1500);
    expect(f.at()).toBe(1500);
  });
});
