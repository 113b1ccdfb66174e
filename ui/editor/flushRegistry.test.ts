import { describe, expect, it } from "vitest";
import { FlushError, FlushRegistry } from "./flushRegistry";

describe("the flush registry", () => {
  it("runs every flush at the same time and waits for all of them", async () => {
    const registry = new FlushRegistry();
    const started: string[] = [];
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    registry.register(async () => {
      started.push("slow");
      await gate;
    });
    registry.register(async () => {
      started.push("quick");
    });
    let done = false;
    const all = registry.flushAll().then(() => (done = true));
    await Promise.resolve();
    expect(started).toEqual(["slow", "quick"]);
    expect(done).toBe(false);
    release();
    await all;
    expect(done).toBe(true);
  });

  it("fails with every failure once all have run, and forgets a removed flush", async () => {
    const registry = new FlushRegistry();
    let ran = 0;
    registry.register(async () => void (ran += 1));
    registry.register(() => Promise.reject(new Error("disk full")));
    registry.register(() => Promise.reject("locked"));
    const remove = registry.register(() => Promise.reject(new Error("gone")));
    remove();
    const error = await registry.flushAll().catch((e: unknown) => e);
    expect(error).toBeInstanceOf(FlushError);
    expect((error as FlushError).name).toBe("FlushError");
    expect((error as FlushError).message).toBe("could not save 2 edit(s): disk full; locked");
    expect((error as FlushError).causes).toEqual([new Error("disk full"), "locked"]);
    expect(ran).toBe(1);
    remove();
    expect(registry.size).toBe(3);
  });
});
