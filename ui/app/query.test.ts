import { describe, expect, it } from "vitest";
import { type QueryState, QueryRunner, sameData } from "./query";

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const settle = () => new Promise((done) => setTimeout(done, 0));

describe("a data query", () => {
  it("never goes back to an older answer that arrives late", async () => {
    const seen: QueryState<string>[] = [];
    const runner = new QueryRunner<string>((s) => seen.push(s));
    const first = deferred<string>();
    const second = deferred<string>();
    runner.run(() => first.promise, true);
    runner.run(() => second.promise, false); // the change counter rose
    second.resolve("v2");
    await settle();
    first.resolve("v1");
    await settle();
    expect(seen.map((s) => s.data)).toEqual(["v2"]);
  });

  it("shows an answer of an earlier run of the same inputs while a later one is still out", async () => {
    const runner = new QueryRunner<string>(() => {});
    const first = deferred<string>();
    runner.run(() => first.promise, true);
    runner.run(() => new Promise<string>(() => {}), false);
    first.resolve("v1");
    await settle();
    expect(runner.current().data).toBe("v1");
  });

  it("drops every answer asked with inputs that have changed since", async () => {
    const runner = new QueryRunner<string>(() => {});
    const oldNotebook = deferred<string>();
    const newNotebook = deferred<string>();
    runner.run(() => oldNotebook.promise, true);
    runner.run(() => newNotebook.promise, true);
    oldNotebook.resolve("old notes");
    await settle();
    expect(runner.current().data).toBeUndefined();
    newNotebook.resolve("new notes");
    await settle();
    expect(runner.current().data).toBe("new notes");
  });

  it("keeps the last data with the latest error, and clears the error on the next answer", async () => {
    const runner = new QueryRunner<string>(() => {});
    runner.run(async () => "notes", true);
    await settle();
    const failure = new Error("db: locked");
    runner.run(() => Promise.reject(failure), false);
    await settle();
    expect(runner.current()).toEqual({ data: "notes", error: failure });
    runner.run(() => {
      throw failure; // a query that fails before it returns a promise
    }, false);
    await settle();
    expect(runner.current().error).toBe(failure);
    runner.run(async () => "more notes", false);
    await settle();
    expect(runner.current()).toEqual({ data: "more notes", error: undefined });
  });

  it("keeps the data shown, untold, when a later answer is equal to it", async () => {
    const seen: QueryState<unknown>[] = [];
    const runner = new QueryRunner<unknown>((s) => seen.push(s));
    const tree = [{ id: "nb1", title: "Work", children: [{ id: "nb2", title: "Old" }] }];
    runner.run(async () => tree, true);
    await settle();
    runner.run(async () => [{ id: "nb1", title: "Work", children: [{ id: "nb2", title: "Old" }] }], false);
    await settle();
    expect(seen).toHaveLength(1);
    expect(runner.current().data).toBe(tree);
    runner.run(async () => [{ id: "nb1", title: "Work", children: [{ id: "nb2", title: "New" }] }], false);
    await settle();
    expect(seen).toHaveLength(2);
    expect(runner.current().data).not.toBe(tree);
  });

  it("tells an equal answer that follows an error, so the error goes", async () => {
    const runner = new QueryRunner<string[]>(() => {});
    runner.run(async () => ["a"], true);
    await settle();
    runner.run(() => Promise.reject(new Error("db: locked")), false);
    await settle();
    runner.run(async () => ["a"], false);
    await settle();
    expect(runner.current()).toEqual({ data: ["a"], error: undefined });
  });

  it.each([
    ["equal nested data", { a: [1, { b: "x" }], c: null }, { a: [1, { b: "x" }], c: null }, true],
    ["a changed leaf", { a: [1, { b: "x" }] }, { a: [1, { b: "y" }] }, false],
    ["an extra key", { a: 1 }, { a: 1, b: undefined }, false],
    ["a missing key against an undefined one", { a: 1, b: undefined }, { a: 1, c: undefined }, false],
    ["arrays of other lengths", [1, 2], [1, 2, 3], false],
    ["an array against an object", [1], { 0: 1 }, false],
    ["equal maps (not plain data)", new Map([["a", 1]]), new Map([["a", 1]]), false],
    ["NaN against NaN", Number.NaN, Number.NaN, true],
  ])("compares %s", (_name, a, b, same) => {
    expect(sameData(a, b)).toBe(same);
  });

  it("answers nothing once stopped", async () => {
    const seen: unknown[] = [];
    const runner = new QueryRunner<string>((s) => seen.push(s));
    const late = deferred<string>();
    runner.run(() => late.promise, true);
    runner.stop();
    late.resolve("late");
    await settle();
    expect(seen).toEqual([]);
  });
});
