import { strToU8 } from "fflate";
import { describe, expect, it } from "vitest";
import type { ReaderOptions, SourceFile } from "./bundle";
import { ImportError } from "./errors";
import { type ReadMessage, type ReadRequest, answerReadRequest } from "./readerProtocol";
import { type ReaderWorker, createWorkerReader } from "./readerWorker";

/** Runs the worker's own handling in this thread, answering as a real worker would unless told to hang. */
class FakeWorker implements ReaderWorker {
  terminated = false;
  private listeners = new Map<string, ((event: Event) => void)[]>();

  constructor(private readonly hang = false) {}

  addEventListener(type: string, listener: (event: Event) => void): void {
    this.listeners.set(type, [...(this.listeners.get(type) ?? []), listener]);
  }

  postMessage(message: unknown): void {
    if (this.hang) return;
    void answerReadRequest(message as ReadRequest, (answer: ReadMessage) =>
      queueMicrotask(() => {
        if (this.terminated) return;
        for (const l of this.listeners.get("message") ?? []) l(new MessageEvent("message", { data: answer }));
      }),
    );
  }

  terminate(): void {
    this.terminated = true;
  }
}

const md = (name: string, text: string): SourceFile => ({ name, data: strToU8(text) });

describe("the import reader worker", () => {
  it("answers the bundle and passes progress on, then ends the worker", async () => {
    const worker = new FakeWorker();
    const progress: [number, number][] = [];
    const options: ReaderOptions = { language: "en", progress: (d, t) => progress.push([d, t]) };
    const bundle = await createWorkerReader(() => worker)("md", [md("a.md", "#x"), md("b.md", "b")], options, new AbortController().signal);
    expect(bundle.notes.map((n) => n.key)).toEqual(["a.md", "b.md"]);
    expect(progress.at(-1)).toEqual([2, 2]);
    expect(worker.terminated).toBe(true);
  });

  it("keeps a reader's failure typed, so the dialog shows its message", async () => {
    const read = createWorkerReader(() => new FakeWorker());
    const error: unknown = await read("mdzip", [md("v.zip", "not a zip")], { language: "en" }, new AbortController().signal).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ImportError);
    expect((error as Error).message).toMatch(/^Cannot read zip archive: /);
  });

  it("ends a reader that is still working when the import is cancelled", async () => {
    const worker = new FakeWorker(true);
    const control = new AbortController();
    const reading = createWorkerReader(() => worker)("md", [md("a.md", "a")], { language: "en" }, control.signal);
    control.abort();
    await expect(reading).rejects.toMatchObject({ name: "AbortError" });
    expect(worker.terminated).toBe(true);
  });

  it("reads on the page when no worker can start", async () => {
    const bundle = await createWorkerReader(() => {
      throw new Error("no workers here");
    })("md", [md("a.md", "a")], { language: "en" }, new AbortController().signal);
    expect(bundle.notes.length).toBe(1);
  });
});
