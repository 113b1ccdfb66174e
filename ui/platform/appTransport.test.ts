import { describe, expect, it } from "vitest";
import { COMMAND_HANDLER, createAppTransport } from "./appTransport";
import type { CommandCall } from "./transport";

type Message = { command: string; args: string };

/** A window with the host's command handler and an ipc scheme behind fetch. */
function appWindow(answer: (message: Message) => Promise<unknown>) {
  const messages: Message[] = [];
  const fetched: string[] = [];
  const win = {
    webkit: {
      messageHandlers: {
        [COMMAND_HANDLER]: {
          postMessage(message: Message) {
            messages.push(message);
            return answer(message);
          },
        },
      },
    },
    fetch: async (url: string) => {
      fetched.push(String(url));
      return new Response(Uint8Array.of(1, 7), { headers: { "content-type": "application/octet-stream" } });
    },
  };
  return { transport: createAppTransport(win as unknown as Window), messages, fetched };
}

describe("commands inside the app", () => {
  it("sends JSON commands as a message carrying the arguments' JSON text and parses the answer", async () => {
    const { transport, messages, fetched } = appWindow(async () => '[{"1":1}]');
    const args = { sql: "SELECT ?", params: ["é", null, 2] };
    await expect(transport.invoke("db_execute", { args })).resolves.toEqual([{ "1": 1 }]);
    expect(messages).toEqual([{ command: "db_execute", args: JSON.stringify(args) }]);
    expect(fetched).toEqual([]);
  });

  it.each<[string, CommandCall]>([
    ["blob_put", { body: Uint8Array.of(1), headers: { "x-blob-id": "ab" } }],
    ["save_file", { body: Uint8Array.of(1), headers: { "x-name": "a.md" } }],
    ["http_request", { body: new Uint8Array(0), headers: { "x-iw-meta": "{}" } }],
    ["blob_get", { args: { id: "ab" } }],
    ["read_picked", { args: { token: "t" } }],
    ["read_import", { args: { token: "t" } }],
  ])("keeps %s, which carries bytes, on the ipc scheme", async (command, call) => {
    const { transport, messages, fetched } = appWindow(async () => "null");
    const answer = await transport.invoke(command, call);
    expect([...new Uint8Array(answer as ArrayBuffer)]).toEqual([1, 7]);
    expect(fetched).toEqual([`ipc://localhost/${command}`]);
    expect(messages).toEqual([]);
  });

  it.each<[string, () => Promise<unknown>, string]>([
    [
      "the host's failure",
      async () => Promise.reject(new DOMException("command secret_get: argument name must be string", "UnknownError")),
      "command secret_get: argument name must be string",
    ],
    ["a failure with a stray line break", async () => Promise.reject(new Error("open: disk\nfull\n")), "open: disk full"],
    ["an answer that is not text", async () => 42, "ipc: the host answered an unexpected value"],
    ["JSON that does not parse", async () => "{", "ipc: the host answered malformed JSON"],
  ])("rejects %s with a one-line text", async (_name, answer, text) => {
    const { transport } = appWindow(answer);
    await expect(transport.invoke("secret_get", { args: { name: 1 } })).rejects.toBe(text);
  });
});
