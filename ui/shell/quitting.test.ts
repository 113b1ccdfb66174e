import { describe, expect, it } from "vitest";
import { type QuitAnswer, QuitSequence, closeWindow } from "./quitting";

function deferred<T = void>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function quitFixture(flushes: (() => Promise<void>)[], answers: QuitAnswer[] = []) {
  const log: string[] = [];
  const sequence = new QuitSequence({
    flushAll: async () => {
      log.push("flush");
      await flushes.shift()!();
      log.push("flushed");
    },
    quitNow: async () => void log.push("quit_now"),
    quitCancel: async () => void log.push("quit_cancel"),
    ask: async (failure) => {
      log.push(`ask: ${(failure as Error).message}`);
      return answers.shift()!;
    },
  });
  return { log, sequence };
}

const ok = () => Promise.resolve();
const refused = () => Promise.reject(new Error("disk full"));

describe("the quit sequence", () => {
  it("quits only after every edit was written", async () => {
    const write = deferred();
    const { log, sequence } = quitFixture([() => write.promise]);
    const done = sequence.request();
    await Promise.resolve();
    expect(log).toEqual(["flush"]);
    write.resolve();
    expect(await done).toBe(true);
    expect(log).toEqual(["flush", "flushed", "quit_now"]);
  });

  it("cancels the host's quit before asking, stays when told, and can be tried again", async () => {
    const { log, sequence } = quitFixture([refused, ok], ["stay"]);
    expect(await sequence.request()).toBe(false);
    expect(log).toEqual(["flush", "quit_cancel", "ask: disk full"]);
    expect(await sequence.request()).toBe(true);
    expect(log.slice(3)).toEqual(["flush", "flushed", "quit_now"]);
  });

  it("quits without the edits when the user says so", async () => {
    const { log, sequence } = quitFixture([refused], ["quit"]);
    expect(await sequence.request()).toBe(true);
    expect(log).toEqual(["flush", "quit_cancel", "ask: disk full", "quit_now"]);
  });

  it("joins a request that comes while one runs", async () => {
    const write = deferred();
    const { log, sequence } = quitFixture([() => write.promise]);
    const first = sequence.request();
    const second = sequence.request();
    expect(sequence.busy).toBe(true);
    write.resolve();
    expect(await Promise.all([first, second])).toEqual([true, true]);
    expect(log.filter((step) => step === "flush" || step === "quit_now")).toEqual(["flush", "quit_now"]);
    expect(sequence.busy).toBe(false);
  });

  it("lets go of a system quit that comes while the user is asked", async () => {
    const answer = deferred<QuitAnswer>();
    const log: string[] = [];
    const sequence = new QuitSequence({
      flushAll: refused,
      quitNow: async () => void log.push("quit_now"),
      quitCancel: async () => void log.push("quit_cancel"),
      ask: () => {
        log.push("ask");
        return answer.promise;
      },
    });
    const first = sequence.request();
    await new Promise((done) => setTimeout(done, 0));
    const second = sequence.request();
    expect(log).toEqual(["quit_cancel", "ask", "quit_cancel"]);
    answer.resolve("stay");
    expect(await Promise.all([first, second])).toEqual([false, false]);
    expect(log).not.toContain("quit_now");
  });

  it("still quits when the host refuses the cancel", async () => {
    const asked: unknown[] = [];
    const reported: string[] = [];
    const sequence = new QuitSequence({
      flushAll: refused,
      quitNow: ok,
      quitCancel: () => Promise.reject(new Error("gone")),
      ask: async (failure) => {
        asked.push(failure);
        return "quit";
      },
      report: (what) => reported.push(what),
    });
    expect(await sequence.request()).toBe(true);
    expect(asked).toHaveLength(1);
    expect(reported).toEqual(["quit_cancel"]);
  });
});

describe("closing the window", () => {
  it("hides the window once the edits are written", async () => {
    const log: string[] = [];
    const hidden = await closeWindow({
      flushAll: async () => void log.push("flush"),
      hideWindow: async () => void log.push("hide"),
      saveFailed: () => log.push("failed"),
    });
    expect(hidden).toBe(true);
    expect(log).toEqual(["flush", "hide"]);
  });

  it("keeps the window and tells why when an edit could not be written", async () => {
    const log: string[] = [];
    const hidden = await closeWindow({
      flushAll: refused,
      hideWindow: async () => void log.push("hide"),
      saveFailed: (failure) => log.push(`failed: ${(failure as Error).message}`),
    });
    expect(hidden).toBe(false);
    expect(log).toEqual(["failed: disk full"]);
  });
});
