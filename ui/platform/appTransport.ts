// The transport inside the app. Commands with JSON arguments and a JSON answer
// go through the host's script message handler, which answers a small call in
// a fraction of a fetch's time; raw bodies and raw answers go to the host's
// ipc scheme, since a message carries no bytes. The host delivers events by
// dispatching a DOM event in the page.
import { type CommandCall, type HostEventListener, type Transport, postCommand } from "./transport";

export const HOST_EVENT = "inkwarden-host-event";
const IPC_ENDPOINT = "ipc://localhost/";
/** window.webkit.messageHandlers.<name>, registered by the host with a reply. */
export const COMMAND_HANDLER = "inkwardenCommand";

/** Commands whose answer is bytes; they stay on the ipc scheme. */
const RAW_ANSWERS: ReadonlySet<string> = new Set(["blob_get", "read_picked", "read_import", "http_request"]);

interface HostEventDetail {
  name: string;
  payload: unknown;
}

interface CommandHandler {
  postMessage(message: { command: string; args: string }): Promise<unknown>;
}

type WebKitWindow = Window & { webkit?: { messageHandlers?: Record<string, CommandHandler | undefined> } };

export function createAppTransport(target: Window = window): Transport {
  const fetchImpl: typeof fetch = (input, init) => target.fetch(input, init);
  // Registered before the page loads, so it is there from the first call or
  // not at all.
  const handler = (target as WebKitWindow).webkit?.messageHandlers?.[COMMAND_HANDLER];
  return {
    invoke(command: string, call: CommandCall) {
      if (handler && "args" in call && !RAW_ANSWERS.has(command)) return sendMessage(handler, command, call.args);
      return postCommand(fetchImpl, IPC_ENDPOINT + command, call);
    },
    listen(listener: HostEventListener) {
      const handler = (event: Event) => {
        const detail = (event as CustomEvent<HostEventDetail | null>).detail;
        if (detail && typeof detail.name === "string") listener(detail.name, detail.payload);
      };
      target.addEventListener(HOST_EVENT, handler);
      return () => target.removeEventListener(HOST_EVENT, handler);
    },
  };
}

async function sendMessage(handler: CommandHandler, command: string, args: Record<string, unknown>): Promise<unknown> {
  // The arguments travel as the same JSON text a fetch would carry, so they
  // are encoded by exactly the same rules.
  const text = JSON.stringify(args);
  let answer: unknown;
  try {
    answer = await handler.postMessage({ command, args: text });
  } catch (error) {
    // The host's failure arrives as the rejection's message.
    throw oneLine(error instanceof Error || isErrorLike(error) ? error.message : String(error));
  }
  if (typeof answer !== "string") throw "ipc: the host answered an unexpected value";
  try {
    return JSON.parse(answer) as unknown;
  } catch {
    throw "ipc: the host answered malformed JSON";
  }
}

function isErrorLike(error: unknown): error is { message: string } {
  return typeof error === "object" && error !== null && typeof (error as { message?: unknown }).message === "string";
}

// The host already sends one line; a stray line break must not split a log
// entry or a "Technical details" text.
function oneLine(text: string): string {
  return text.replace(/(\r\n|\r|\n)+$/, "").replace(/\r\n|\r|\n/g, " ");
}
