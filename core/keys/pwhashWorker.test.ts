import { describe, expect, it } from "vitest";
import { AppError } from "../errors";
import { type PasswordHashRequest, hashOnPageThread, passwordBytes } from "./passwordHash";
import { answerHashRequest } from "./pwhashProtocol";
import { type HashWorker, createWorkerPasswordHash } from "./pwhashWorker";

const REQUEST: PasswordHashRequest = {
  password: passwordBytes("correct horse"),
  salt: Uint8Array.from({ length: 16 }, (_, i) => i),
  ops: 1,
  mem: 8192,
  len: 32,
};

/**
 * Runs the worker's own message handling in this thread and delivers its
 * answer as an event, the way a real worker would, unless told to misbehave.
 */
class FakeWorker implements HashWorker {
  readonly sent: unknown[] = [];
  readonly transferred: ArrayBuffer[][] = [];
  terminated = false;
  errorPrevented = false;
  private listeners = new Map<string, ((event: Event) => void)[]>();

  constructor(private readonly behaviour: "answer" | "error event" | "wrong id" | "throw on post" | "fail at start" = "answer") {
    // As a module that does not load: the error comes before any request.
    if (behaviour === "fail at start") {
      queueMicrotask(() => {
        const event = new Event("error", { cancelable: true });
        this.emit(event);
        this.errorPrevented = event.defaultPrevented;
      });
    }
  }

  addEventListener(type: string, listener: (event: Event) => void): void {
    this.listeners.set(type, [...(this.listeners.get(type) ?? []), listener]);
  }

  postMessage(message: unknown): void {
    if (this.behaviour === "throw on post") throw new Error("DataCloneError");
    this.sent.push(message);
    if (this.behaviour === "error event") {
      const event = new Event("error", { cancelable: true });
      queueMicrotask(() => {
        this.emit(event);
        this.errorPrevented = event.defaultPrevented;
      });
      return;
    }
    void answerHashRequest(message).then(({ answer, transfer }) => {
      this.transferred.push(transfer);
      const data = this.behaviour === "wrong id" ? { ...answer, id: answer.id + 100 } : answer;
      this.emit(new MessageEvent("message", { data }));
    });
  }

  terminate(): void {
    this.terminated = true;
  }

  private emit(event: Event): void {
    for (const listener of this.listeners.get(event.type) ?? []) listener(event);
  }
}

describe("the worker password hash", () => {
  it("sends one numbered request per worker, copies its inputs, and ends the worker after the answer", async () => {
    const workers: FakeWorker[] = [];
    const hash = createWorkerPasswordHash(() => {
      workers.push(new FakeWorker());
      return workers.at(-1)!;
    });
    const expected = await hashOnPageThread(REQUEST);

    expect(await hash(REQUEST)).toEqual(expected);
    expect(await hash({ ...REQUEST, ops: 2 })).toEqual(await hashOnPageThread({ ...REQUEST, ops: 2 }));

    expect(workers.map((w) => w.sent[0])).toMatchObject([
      { id: 1, len: 32, password: REQUEST.password, salt: REQUEST.salt, ops: 1, mem: 8192 },
      { id: 2, ops: 2 },
    ]);
    const first = workers[0]!.sent[0] as { password: Uint8Array; salt: Uint8Array };
    expect(first.password.buffer).not.toBe(REQUEST.password.buffer);
    expect(first.salt.buffer).not.toBe(REQUEST.salt.buffer);
    expect(workers.every((w) => w.terminated && w.sent.length === 1)).toBe(true);
    // The hash's own buffer is handed over, not copied.
    expect(workers[0]!.transferred[0]).toHaveLength(1);
  });

  it("with a worker started ahead, gives each hash the waiting worker and starts the next one", async () => {
    const workers: FakeWorker[] = [];
    const hash = createWorkerPasswordHash(() => {
      workers.push(new FakeWorker());
      return workers.at(-1)!;
    }, hashOnPageThread, { spare: true });
    expect(workers).toHaveLength(1);

    expect(await hash(REQUEST)).toEqual(await hashOnPageThread(REQUEST));
    expect(workers).toHaveLength(2);
    expect([workers[0]!.sent.length, workers[0]!.terminated]).toEqual([1, true]);
    expect([workers[1]!.sent.length, workers[1]!.terminated]).toEqual([0, false]);

    // Two at once: the second finds no waiting worker and starts its own.
    const both = await Promise.all([hash(REQUEST), hash({ ...REQUEST, ops: 2 })]);
    expect(both).toEqual([await hashOnPageThread(REQUEST), await hashOnPageThread({ ...REQUEST, ops: 2 })]);
    expect(workers[1]!.sent).toMatchObject([{ id: 2 }]);
    expect(workers.filter((w) => w.sent.length === 1).every((w) => w.terminated)).toBe(true);
    expect(workers.filter((w) => w.sent.length === 0)).toHaveLength(1);
  });

  it("replaces a waiting worker that failed before its request, quietly, and still answers", async () => {
    const workers: FakeWorker[] = [];
    const hash = createWorkerPasswordHash(() => {
      workers.push(new FakeWorker(workers.length === 0 ? "fail at start" : "answer"));
      return workers.at(-1)!;
    }, hashOnPageThread, { spare: true });
    await new Promise((resolve) => setTimeout(resolve, 0));

    expect(await hash(REQUEST)).toEqual(await hashOnPageThread(REQUEST));
    expect(workers[0]).toMatchObject({ terminated: true, errorPrevented: true, sent: [] });
    expect(workers.slice(1).map((w) => w.sent.length).sort()).toEqual([0, 1]);
  });

  it.each([
    ["the worker cannot be created", () => {
      throw new Error("SecurityError");
    }],
    ["the worker fails with an error event", () => new FakeWorker("error event")],
    ["the answer is not for this request", () => new FakeWorker("wrong id")],
    ["the request cannot be sent", () => new FakeWorker("throw on post")],
  ] as [string, () => HashWorker][])("falls back to the page thread with the same result when %s", async (_, create) => {
    let made: HashWorker | undefined;
    const hash = createWorkerPasswordHash(() => (made = create()));
    expect(await hash(REQUEST)).toEqual(await hashOnPageThread(REQUEST));
    if (made instanceof FakeWorker) expect(made.terminated).toBe(true);
  });

  it("suppresses the error event it falls back on", async () => {
    const worker = new FakeWorker("error event");
    await createWorkerPasswordHash(() => worker)(REQUEST);
    expect(worker.errorPrevented).toBe(true);
  });

  it("fails with the worker's error text, the same failure the page thread gives", async () => {
    const impossible = { ...REQUEST, mem: 1024 };
    const onPage = await hashOnPageThread(impossible).catch((e: unknown) => e);
    const inWorker = await createWorkerPasswordHash(() => new FakeWorker())(impossible).catch((e: unknown) => e);
    expect(onPage).toBeInstanceOf(AppError);
    expect(inWorker).toBeInstanceOf(AppError);
    expect((inWorker as Error).message).toBe((onPage as Error).message);
    expect((inWorker as Error).message).not.toBe("");
  });

  it("answers a malformed request with an error rather than not at all", async () => {
    expect((await answerHashRequest({ id: 4, password: "text" })).answer).toEqual({ id: 4, error: "malformed hash request" });
    expect((await answerHashRequest(null)).answer).toEqual({ id: 0, error: "malformed hash request" });
  });
});

describe("passwordBytes", () => {
  it.each([
    ["composes a decomposed accent", "e\u0301", [0xc3, 0xa9]],
    ["expands a compatibility ligature", "\ufb01", [0x66, 0x69]],
    ["writes an unpaired surrogate as U+FFFD", "\udc00", [0xef, 0xbf, 0xbd]],
    ["keeps a surrogate pair", "\ud83d\udd11", [0xf0, 0x9f, 0x94, 0x91]],
  ])("%s", (_, password, bytes) => {
    expect([...passwordBytes(password)]).toEqual(bytes);
  });
});
