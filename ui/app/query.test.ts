import { describe, expect, it } from "vitest";
import { type QueryState, QueryRunner } from "./query";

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
