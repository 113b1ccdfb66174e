import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { NoticeQueue } from "./noticeQueue";

const texts = (queue: NoticeQueue) => queue.list().map((notice) => notice.text);

describe("notices", () => {
  beforeEach(() => {
    vi.useFakeTimers({ now: new Date("2026-12-31T12:00:00Z") });
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("keeps the last three of four shown in quick succession, newest last", () => {
    const queue = new NoticeQueue();
    for (const text of ["one", "two", "three", "four"]) queue.show({ text });
    expect(texts(queue)).toEqual(["two", "three", "four"]);
  });

  it.each([
    { kind: "a plain notice", input: { text: "saved" }, ms: 3500 },
    { kind: "an error", input: { text: "failed", error: true }, ms: 7000 },
    { kind: "a notice with Undo", input: { text: "trashed", action: { label: "Undo", run: () => {} } }, ms: 8000 },
    {
      kind: "an error with an action",
      input: { text: "failed", error: true, action: { label: "Retry", run: () => {} } },
      ms: 8000,
    },
  ])("removes $kind after $ms ms and not before", ({ input, ms }) => {
    const queue = new NoticeQueue();
    queue.show(input);
    vi.advanceTimersByTime(ms - 1);
    expect(queue.list()).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(queue.list()).toHaveLength(0);
  });

  it("stops the time of a notice while it is held and runs the rest after", () => {
    const queue = new NoticeQueue();
    const id = queue.show({ text: "failed", error: true });
    vi.advanceTimersByTime(5000);
    queue.hold(id); // pointer over it
    queue.hold(id); // and the focus in it
    vi.advanceTimersByTime(60_000);
    queue.release(id);
    vi.advanceTimersByTime(60_000);
    expect(queue.list()).toHaveLength(1);
    queue.release(id);
    vi.advanceTimersByTime(1999);
    expect(queue.list()).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(queue.list()).toHaveLength(0);
  });

  it("runs the action once and dismisses the notice", () => {
    const queue = new NoticeQueue();
    const run = vi.fn();
    const id = queue.show({ text: "Notebook moved to Trash", action: { label: "Undo", run } });
    queue.act(id);
    queue.act(id);
    expect(run).toHaveBeenCalledTimes(1);
    expect(queue.list()).toEqual([]);
  });

  it("lets a dropped notice's timer do nothing to the ones after it", () => {
    const queue = new NoticeQueue();
    const seen: string[][] = [];
    queue.subscribe((list) => seen.push(list.map((n) => n.text)));
    queue.show({ text: "a" });
    vi.advanceTimersByTime(3000);
    for (const text of ["b", "c", "d"]) queue.show({ text });
    vi.advanceTimersByTime(600);
    expect(texts(queue)).toEqual(["b", "c", "d"]);
    vi.advanceTimersByTime(2900);
    expect(texts(queue)).toEqual([]);
    expect(seen.at(-1)).toEqual([]);
  });

  it("shows the same failure once, its time starting again, while notices with an action stay apart", () => {
    const queue = new NoticeQueue();
    const failure = { text: "Could not save: disk full", error: true };
    const first = queue.show(failure);
    vi.advanceTimersByTime(6000);
    expect(queue.show(failure)).toBe(first);
    expect(texts(queue)).toEqual(["Could not save: disk full"]);
    vi.advanceTimersByTime(6999);
    expect(queue.list()).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(queue.list()).toHaveLength(0);

    // Plain news said twice is two notices, and so is each Undo.
    queue.show({ text: "File saved" });
    queue.show({ text: "File saved" });
    expect(queue.list()).toHaveLength(2);
    const undo = { text: "Note moved to Trash", action: { label: "Undo", run: () => {} } };
    queue.show(undo);
    queue.show(undo);
    expect(texts(queue)).toEqual(["File saved", "Note moved to Trash", "Note moved to Trash"]);
  });
});
