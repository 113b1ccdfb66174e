import { describe, expect, it } from "vitest";
import { HOST_EVENT, createAppTransport } from "./appTransport";
import { transportFor } from "./index";
import { postCommand } from "./transport";

type Seen = { url: string; init: RequestInit };

function answering(response: Response | (() => never)) {
  const seen: Seen[] = [];
  const fetchImpl: typeof fetch = async (url, init) => {
    seen.push({ url: String(url), init: init ?? {} });
    if (typeof response === "function") response();
    return (response as Response).clone();
  };
  return { fetchImpl, seen };
}

const reply = (status: number, type: string | null, body: BodyInit | null) =>
  new Response(body, { status, headers: type ? { "content-type": type } : {} });

describe("sending a command", () => {
  it("posts named arguments as JSON", async () => {
    const { fetchImpl, seen } = answering(reply(200, "application/json", "null"));
    await postCommand(fetchImpl, "ipc://localhost/secret_get", { args: { name: "iw.a.v1" } }, { "x-iw-token": "t" });
    expect(seen).toEqual([
      {
        url: "ipc://localhost/secret_get",
        init: {
          method: "POST",
          headers: { "x-iw-token": "t", "content-type": "application/json" },
          body: '{"name":"iw.a.v1"}',
        },
      },
    ]);
  });

  it("posts a raw body as octet-stream with the command's headers", async () => {
    const { fetchImpl, seen } = answering(reply(200, "application/json", "null"));
    const body = Uint8Array.of(1, 2);
    await postCommand(fetchImpl, "u", { body, headers: { "x-blob-id": "ab" } });
    expect(seen[0]!.init).toEqual({
      method: "POST",
      headers: { "x-blob-id": "ab", "content-type": "application/octet-stream" },
      body,
    });
  });
});

describe("reading the host's answer", () => {
  it.each<[string, Response, unknown]>([
    ["JSON", reply(200, "application/json; charset=utf-8", '{"a":[1,"é"]}'), { a: [1, "é"] }],
    ["JSON null", reply(200, "application/json", "null"), null],
  ])("decodes %s", async (_name, response, expected) => {
    const { fetchImpl } = answering(response);
    await expect(postCommand(fetchImpl, "u", { args: {} })).resolves.toEqual(expected);
  });

  it("hands raw bytes over as an ArrayBuffer", async () => {
    const { fetchImpl } = answering(reply(200, "application/octet-stream", Uint8Array.of(0, 255)));
    const answer = await postCommand(fetchImpl, "u", { args: {} });
    expect(answer).toBeInstanceOf(ArrayBuffer);
    expect([...new Uint8Array(answer as ArrayBuffer)]).toEqual([0, 255]);
  });

  it.each<[string, Response | (() => never), string]>([
    ["a 400 answer with the host's line", reply(400, "text/plain", "missing header x-blob-id"), "missing header x-blob-id"],
    ["a 400 answer with a stray line break", reply(400, "text/plain", "open: disk\nfull\n"), "open: disk full"],
    ["a refused token", reply(403, "text/plain", "bad token"), "ipc: the host answered status 403: bad token"],
    ["a 500 answer without text", reply(500, null, null), "ipc: the host answered status 500"],
    ["JSON that does not parse", reply(200, "application/json", "{"), "ipc: the host answered malformed JSON"],
    ["an answer of another type", reply(200, "text/html", "<p>"), "ipc: the host answered an unexpected content type text/html"],
    [
      "a request that never reached the host",
      () => {
        throw new TypeError("Load failed");
      },
      "ipc: Load failed",
    ],
  ])("rejects %s with a one-line text", async (_name, response, text) => {
    const { fetchImpl } = answering(response);
    await expect(postCommand(fetchImpl, "u", { args: {} })).rejects.toBe(text);
  });
});

/** Just enough of a window for the transports: fetch and DOM events. */
function fakeWindow(answer: Response) {
  const target = new EventTarget() as EventTarget & { fetch: typeof fetch };
  const { fetchImpl, seen } = answering(answer);
  target.fetch = fetchImpl;
  return { win: target as unknown as Window, seen };
}

function locationOf(href: string): Location {
  return new URL(href) as unknown as Location;
}

describe("choosing the transport from the page's address", () => {
  it("inside the app sends commands to the ipc scheme", async () => {
    const { win, seen } = fakeWindow(reply(200, "application/json", "null"));
    await transportFor(locationOf("app://localhost/index.html"), win).invoke("hide_window", { args: {} });
    expect(seen[0]!.url).toBe("ipc://localhost/hide_window");
  });

  it("served by the test host sends commands to its origin with the address's token", async () => {
    const { win, seen } = fakeWindow(reply(200, "application/json", "null"));
    await transportFor(locationOf("http://127.0.0.1:4100/?token=ab12"), win).invoke("hide_window", { args: {} });
    expect(seen[0]!.url).toBe("http://127.0.0.1:4100/ipc/hide_window");
    expect(seen[0]!.init.headers).toMatchObject({ "x-iw-token": "ab12" });
  });

  it.each([
    ["an http address without a token", "http://127.0.0.1:4100/"],
    ["a file address", "file:///tmp/index.html"],
  ])("refuses %s", (_name, href) => {
    expect(() => transportFor(locationOf(href), fakeWindow(reply(200, null, null)).win)).toThrow();
  });
});

describe("events inside the app", () => {
  it("are heard from the host's DOM event until the remover is called", () => {
    const { win } = fakeWindow(reply(200, null, null));
    const transport = createAppTransport(win);
    const heard: unknown[] = [];
    const remove = transport.listen((name, payload) => heard.push([name, payload]));
    const send = (detail: unknown) => win.dispatchEvent(new CustomEvent(HOST_EVENT, { detail }));
    send({ name: "menu", payload: "close-window" });
    send(null);
    remove();
    send({ name: "menu", payload: "late" });
    expect(heard).toEqual([["menu", "close-window"]]);
  });
});
