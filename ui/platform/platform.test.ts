import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AppError, NetworkError } from "../../core/errors";
import { DIALOG_SETTLE_MS, createPlatform } from "./platform";
import { type CommandCall, ListenerSet, type Transport } from "./transport";
import type { Platform } from "./types";

type Answer = (command: string, call: CommandCall) => unknown;

/** A host stand-in that records every call and answers through `answer`. */
function fakeHost(answer: Answer = () => null) {
  const calls: { command: string; call: CommandCall }[] = [];
  const listeners = new ListenerSet();
  const transport: Transport = {
    async invoke(command, call) {
      calls.push({ command, call });
      return answer(command, call);
    },
    listen: (listener) => listeners.add(listener),
  };
  const platform = createPlatform(transport, { now: () => new Date(2025, 11, 25, 14, 0) });
  return { platform, calls, emit: (name: string, payload: unknown) => listeners.deliver(name, payload) };
}

function bytesOf(...values: number[]): ArrayBuffer {
  return Uint8Array.from(values).buffer;
}

function framed(status: number, headers: Record<string, string>, body: number[] = []): ArrayBuffer {
  const head = new TextEncoder().encode(JSON.stringify({ status, headers }));
  const out = new Uint8Array(4 + head.length + body.length);
  new DataView(out.buffer).setUint32(0, head.length);
  out.set(head, 4);
  out.set(body, 4 + head.length);
  return out.buffer;
}

function metaOf(call: CommandCall): unknown {
  if (!("body" in call)) throw new Error("expected a body command");
  return JSON.parse(call.headers["x-iw-meta"]!);
}

describe("members with named arguments", () => {
  const cases: [string, (p: Platform) => Promise<unknown>, string, Record<string, unknown>, unknown, unknown][] = [
    ["boot", (p) => p.boot(), "boot", {}, { lang: "en" }, { lang: "en" }],
    ["driver.execute without params", (p) => p.driver.execute("SELECT 1"), "db_execute", { sql: "SELECT 1", params: [] }, [{ x: 1 }], [{ x: 1 }]],
    ["driver.execute with params", (p) => p.driver.execute("SELECT ?", [null, 2]), "db_execute", { sql: "SELECT ?", params: [null, 2] }, [], []],
    [
      "driver.executeBatch",
      (p) => p.driver.executeBatch([{ sql: "SELECT ?1", params: ["é"] }, { sql: "COMMIT", params: [] }]),
      "db_execute_batch",
      { statements: [{ sql: "SELECT ?1", params: ["é"] }, { sql: "COMMIT", params: [] }] },
      [[{ x: "é" }], []],
      [[{ x: "é" }], []],
    ],
    ["secrets.get", (p) => p.secrets.get("iw.a.v1"), "secret_get", { name: "iw.a.v1" }, null, null],
    ["secrets.set", (p) => p.secrets.set("iw.a.v1", "v"), "secret_set", { name: "iw.a.v1", value: "v" }, null, undefined],
    ["secrets.delete", (p) => p.secrets.delete("iw.a.v1"), "secret_delete", { name: "iw.a.v1" }, null, undefined],
    ["blobs.has", (p) => p.blobs.has("ab"), "blob_has", { id: "ab" }, true, true],
    ["blobs.delete", (p) => p.blobs.delete("ab"), "blob_delete", { id: "ab" }, null, undefined],
    ["blobs.list", (p) => p.blobs.list(), "blob_list", {}, ["ab"], ["ab"]],
    ["oauth.begin", (p) => p.oauth.begin("st"), "oauth_begin", { expectedState: "st" }, 47821, 47821],
    ["oauth.wait", (p) => p.oauth.wait(), "oauth_wait", {}, "code", "code"],
    ["oauth.cancel", (p) => p.oauth.cancel(), "oauth_cancel", {}, null, undefined],
    ["files.pick", (p) => p.files.pick(), "pick_files", {}, [], []],
    ["files.pickImport", (p) => p.files.pickImport("joplin"), "pick_import", { kind: "joplin" }, [], []],
    ["checkLatest", (p) => p.checkLatest(), "check_latest", {}, "{}", "{}"],
    ["openExternal", (p) => p.openExternal("https://a.test"), "open_external", { url: "https://a.test" }, null, undefined],
    ["openHelp", (p) => p.openHelp("guide", "ru"), "open_help", { kind: "guide", lang: "ru" }, null, undefined],
    ["setMenuLanguage", (p) => p.setMenuLanguage("ru"), "set_menu_language", { lang: "ru" }, null, undefined],
    ["hideWindow", (p) => p.hideWindow(), "hide_window", {}, null, undefined],
    ["quit", (p) => p.quit(), "quit_now", {}, null, undefined],
    ["quitCancel", (p) => p.quitCancel(), "quit_cancel", {}, null, undefined],
    ["resetLocalData", (p) => p.resetLocalData(), "reset_local_data", {}, null, undefined],
  ];

  it.each(cases)("%s calls %s with its arguments and answers the host's value", async (_m, run, command, args, answer, expected) => {
    const host = fakeHost(() => answer);
    await expect(run(host.platform)).resolves.toEqual(expected);
    expect(host.calls).toEqual([{ command, call: { args } }]);
  });
});

describe("members that answer bytes", () => {
  it.each<[string, (p: Platform) => Promise<Uint8Array | null>, string, Record<string, unknown>]>([
    ["files.read", (p) => p.files.read("t1"), "read_picked", { token: "t1" }],
    ["files.readImport", (p) => p.files.readImport("t2"), "read_import", { token: "t2" }],
    ["files.readImportPart", (p) => p.files.readImportPart("t2", 4096, 1024), "read_import", { token: "t2", offset: 4096, length: 1024 }],
  ])("%s calls %s and answers the whole content", async (_m, run, command, args) => {
    const host = fakeHost(() => bytesOf(0, 1, 2));
    expect([...(await run(host.platform))!]).toEqual([0, 1, 2]);
    expect(host.calls).toEqual([{ command, call: { args } }]);
  });

  it("blobs.get calls blob_get and answers the content after the presence byte", async () => {
    const host = fakeHost(() => bytesOf(1, 42));
    expect([...(await host.platform.blobs.get("ab"))!]).toEqual([42]);
    expect(host.calls).toEqual([{ command: "blob_get", call: { args: { id: "ab" } } }]);
  });

  it("rejects with a text when the host answers JSON instead of bytes", async () => {
    const host = fakeHost(() => null);
    await expect(host.platform.files.read("t")).rejects.toBe("read_picked: the host answered no bytes");
  });
});

describe("members with a raw body", () => {
  it("blobs.put sends the bytes as they are with the id in x-blob-id", async () => {
    const host = fakeHost();
    const bytes = Uint8Array.of(5, 6, 7).subarray(1);
    await expect(host.platform.blobs.put("f".repeat(64), bytes)).resolves.toBeUndefined();
    expect(host.calls).toEqual([{ command: "blob_put", call: { body: bytes, headers: { "x-blob-id": "f".repeat(64) } } }]);
    expect((host.calls[0]!.call as { body: Uint8Array }).body).toBe(bytes);
  });

  it("files.save percent-encodes the name into x-name and answers the boolean", async () => {
    const host = fakeHost(() => true);
    const bytes = Uint8Array.of(1);
    await expect(host.platform.files.save("Notes é/1+1 #a?.md", bytes)).resolves.toBe(true);
    expect(host.calls[0]).toEqual({
      command: "save_file",
      call: { body: bytes, headers: { "x-name": "Notes%20%C3%A9%2F1%2B1%20%23a%3F.md" } },
    });
  });

  it("fetch sends the escaped description in x-iw-meta and the body bytes", async () => {
    const host = fakeHost(() => framed(200, {}));
    await host.platform.fetch("https://api.test/v1/é", {
      method: "PUT",
      headers: { "content-type": "text/plain" },
      body: "hé",
    });
    const { command, call } = host.calls[0]!;
    expect(command).toBe("http_request");
    expect("body" in call && call.headers["x-iw-meta"]).toBe(
      '{"method":"PUT","url":"https://api.test/v1/\\u00e9","headers":{"content-type":"text/plain"}}',
    );
    expect("body" in call && [...call.body]).toEqual([0x68, 0xc3, 0xa9]);
  });

  it("fetch without init sends a GET with an empty body", async () => {
    const host = fakeHost(() => framed(200, {}));
    await host.platform.fetch("https://api.test/");
    const { call } = host.calls[0]!;
    expect(metaOf(call)).toEqual({ method: "GET", url: "https://api.test/" });
    expect("body" in call && call.body.byteLength).toBe(0);
  });
});

describe("the response object of fetch", () => {
  it("gives status, ok, headers by any capitalisation, and the body", async () => {
    const host = fakeHost(() => framed(201, { etag: '"v2"', "content-type": "application/json" }, [...new TextEncoder().encode('{"a":[1]}')]));
    const res = await host.platform.fetch("https://api.test/");
    expect(res.status).toBe(201);
    expect(res.ok).toBe(true);
    expect(res.headers.get("ETag")).toBe('"v2"');
    expect(res.headers.get("x-missing")).toBeNull();
    expect(res.headers.get("constructor")).toBeNull();
    await expect(res.json()).resolves.toEqual({ a: [1] });
  });

  it.each([
    [199, false],
    [200, true],
    [299, true],
    [300, false],
    [404, false],
    [503, false],
  ])("with status %i has ok %s", async (status, ok) => {
    const res = await fakeHost(() => framed(status, {})).platform.fetch("https://api.test/");
    expect(res.ok).toBe(ok);
  });

  it("hands out a fresh copy of the body bytes on every arrayBuffer call", async () => {
    const answer = framed(200, {}, [1, 2, 3]);
    const res = await fakeHost(() => answer).platform.fetch("https://api.test/");
    const first = await res.arrayBuffer();
    new Uint8Array(first)[0] = 99;
    expect([...new Uint8Array(await res.arrayBuffer())]).toEqual([1, 2, 3]);
    expect(first).not.toBe(answer);
    expect(first.byteLength).toBe(3);
  });

  it("rejects json() of a body that is not JSON", async () => {
    const res = await fakeHost(() => framed(200, {}, [0x7b])).platform.fetch("https://api.test/");
    await expect(res.json()).rejects.toThrow();
  });
});

describe("failures", () => {
  const failing = (text: string) =>
    fakeHost(() => {
      throw text;
    });

  it("boot rejects with an AppError carrying the host's text", async () => {
    const error = await failing("key: keychain is locked").platform.boot().catch((e: unknown) => e);
    expect(error).toBeInstanceOf(AppError);
    expect((error as AppError).message).toBe("key: keychain is locked");
  });

  it("fetch rejects with a NetworkError carrying the host's text", async () => {
    const error = await failing("request to a host outside the allowlist").platform.fetch("https://x.test/").catch((e: unknown) => e);
    expect(error).toBeInstanceOf(NetworkError);
    expect(error).toBeInstanceOf(AppError);
    expect(error).toMatchObject({ name: "NetworkError", message: "request to a host outside the allowlist" });
  });

  it("fetch rejects with a NetworkError when the answer is no proper frame", async () => {
    const error = await fakeHost(() => bytesOf(0, 0, 0, 9, 1)).platform.fetch("https://api.test/").catch((e: unknown) => e);
    expect(error).toBeInstanceOf(NetworkError);
    expect((error as Error).message).toMatch(/http_request answer/);
  });

  it.each<[string, (p: Platform) => Promise<unknown>]>([
    ["secrets.get", (p) => p.secrets.get("iw.x.v1")],
    ["blobs.put", (p) => p.blobs.put("ab", new Uint8Array())],
    ["files.save", (p) => p.files.save("a", new Uint8Array())],
    ["hideWindow", (p) => p.hideWindow()],
  ])("%s rejects with the host's text itself", async (_m, run) => {
    await expect(run(failing("too_large").platform)).rejects.toBe("too_large");
  });
});

describe("the file dialog count", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  function dialogHost() {
    const pending: { resolve: (v: unknown) => void; reject: (e: unknown) => void }[] = [];
    const host = fakeHost(() => new Promise((resolve, reject) => pending.push({ resolve, reject })));
    return { ...host, pending };
  }

  it("counts a dialog while it runs and for 500 ms after it ends", async () => {
    const { platform, pending } = dialogHost();
    expect(platform.fileDialogsOpen()).toBe(0);
    const picked = platform.files.pick();
    expect(platform.fileDialogsOpen()).toBe(1);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(platform.fileDialogsOpen()).toBe(1);
    pending[0]!.resolve([]);
    await picked;
    await vi.advanceTimersByTimeAsync(DIALOG_SETTLE_MS - 1);
    expect(platform.fileDialogsOpen()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(platform.fileDialogsOpen()).toBe(0);
  });

  it("counts overlapping pick, import and save dialogs, failed ones too", async () => {
    const { platform, pending } = dialogHost();
    const runs = [
      platform.files.pick(),
      platform.files.pickImport("markdown"),
      platform.files.save("a.zip", new Uint8Array()).catch((e: unknown) => e),
    ];
    expect(platform.fileDialogsOpen()).toBe(3);
    pending[2]!.reject("save: cancelled by the system");
    await runs[2];
    await vi.advanceTimersByTimeAsync(DIALOG_SETTLE_MS);
    expect(platform.fileDialogsOpen()).toBe(2);
    pending[0]!.resolve([]);
    pending[1]!.resolve([]);
    await Promise.all(runs);
    await vi.advanceTimersByTimeAsync(DIALOG_SETTLE_MS);
    expect(platform.fileDialogsOpen()).toBe(0);
  });

  it("does not count reading a picked file", async () => {
    const { platform } = dialogHost();
    void platform.files.read("t");
    void platform.files.readImport("t");
    expect(platform.fileDialogsOpen()).toBe(0);
  });
});

describe("events", () => {
  it("passes each listener only the payloads of its own event", () => {
    const host = fakeHost();
    const seen: unknown[] = [];
    host.platform.onMenu((id) => seen.push(["menu", id]));
    host.platform.files.onDrop((files) => seen.push(["drop", files]));
    host.platform.files.onDragState((dragging) => seen.push(["drag", dragging]));
    const entry = { token: "0".repeat(32), name: "a.png", size: 3 };
    host.emit("drag-state", true);
    host.emit("menu", "close-window");
    host.emit("files-dropped", [entry]);
    host.emit("something-else", 1);
    expect(seen).toEqual([
      ["drag", true],
      ["menu", "close-window"],
      ["drop", [entry]],
    ]);
  });

  it("calls the quit listener with no arguments", () => {
    const host = fakeHost();
    const callback = vi.fn();
    host.platform.onQuitRequested(callback);
    host.emit("quit-requested", null);
    expect(callback).toHaveBeenCalledTimes(1);
    expect(callback.mock.calls[0]).toEqual([]);
  });

  it("stops only the listener whose remover was called", () => {
    const host = fakeHost();
    const kept = vi.fn();
    const removed = vi.fn();
    host.platform.onMenu(kept);
    const remove = host.platform.onMenu(removed);
    remove();
    host.emit("menu", "about");
    expect(kept).toHaveBeenCalledWith("about");
    expect(removed).not.toHaveBeenCalled();
  });
});

describe("the device", () => {
  it("is named by the system and the injected clock's date", () => {
    expect(fakeHost().platform.device()).toEqual({ name: "Linux \u00b7 25.12", platform: "desktop" });
  });
});
