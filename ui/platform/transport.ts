// The channel between the page and a host: commands out, events in. The
// platform object is written against this interface only, so the same adapter
// runs inside the app's webview and against the test host.

/** What one command sends: named arguments, or a raw body with its headers. */
export type CommandCall =
  | { args: Record<string, unknown> }
  | { body: Uint8Array; headers: Record<string, string> };

export type HostEventListener = (name: string, payload: unknown) => void;

export interface Transport {
  /**
   * Runs a host command. Answers the parsed JSON value, or an ArrayBuffer for
   * raw answers. A failure rejects with the host's one-line text as a string.
   */
  invoke(command: string, call: CommandCall): Promise<unknown>;
  /** Hears every host event; answers a function that stops the listener. */
  listen(listener: HostEventListener): () => void;
}

/**
 * Sends one command as an HTTP POST and decodes the host's answer. Both the
 * app's ipc scheme and the test host speak this same request and answer form.
 */
export async function postCommand(
  fetchImpl: typeof fetch,
  url: string,
  call: CommandCall,
  extraHeaders: Record<string, string> = {},
): Promise<unknown> {
  const headers: Record<string, string> = { ...extraHeaders };
  let body: BodyInit;
  if ("body" in call) {
    Object.assign(headers, call.headers);
    headers["content-type"] = "application/octet-stream";
    body = call.body as Uint8Array<ArrayBuffer>;
  } else {
    headers["content-type"] = "application/json";
    body = JSON.stringify(call.args);
  }

  let response: Response;
  try {
    response = await fetchImpl(url, { method: "POST", headers, body });
  } catch (error) {
    throw `ipc: ${describe(error)}`;
  }
  return decodeAnswer(response);
}

async function decodeAnswer(response: Response): Promise<unknown> {
  const type = mediaType(response.headers.get("content-type"));
  if (response.status === 200) {
    if (type === "application/octet-stream") return readBody(response, (r) => r.arrayBuffer());
    if (type === "application/json") {
      const text = await readBody(response, (r) => r.text());
      try {
        return JSON.parse(text) as unknown;
      } catch {
        throw "ipc: the host answered malformed JSON";
      }
    }
    throw `ipc: the host answered an unexpected content type ${type || "(none)"}`;
  }
  const text = await readBody(response, (r) => r.text());
  if (response.status === 400) throw oneLine(text);
  const detail = oneLine(text).trim();
  throw `ipc: the host answered status ${response.status}${detail ? ": " + detail : ""}`;
}

async function readBody<T>(response: Response, read: (r: Response) => Promise<T>): Promise<T> {
  try {
    return await read(response);
  } catch (error) {
    throw `ipc: reading the answer failed: ${describe(error)}`;
  }
}

function mediaType(header: string | null): string {
  return (header ?? "").split(";")[0]!.trim().toLowerCase();
}

// The host already sends one line; a stray line break must not split a log
// entry or a "Technical details" text.
function oneLine(text: string): string {
  return text.replace(/(\r\n|\r|\n)+$/, "").replace(/\r\n|\r|\n/g, " ");
}

export function describe(error: unknown): string {
  if (error instanceof Error) {
    const cause = (error as { cause?: unknown }).cause;
    return cause instanceof Error && cause.message ? `${error.message} (${cause.message})` : error.message;
  }
  return String(error);
}

/**
 * The listeners of one transport. A throwing listener must not keep the
 * others from hearing the event, yet its fault should still surface, so it is
 * rethrown on its own turn of the event loop.
 */
export class ListenerSet {
  private readonly listeners = new Set<HostEventListener>();

  get size(): number {
    return this.listeners.size;
  }

  add(listener: HostEventListener): () => void {
    // A wrapper per call, so the same function added twice is two listeners
    // and each remover takes away only its own.
    const entry: HostEventListener = (name, payload) => listener(name, payload);
    this.listeners.add(entry);
    return () => {
      this.listeners.delete(entry);
    };
  }

  deliver(name: string, payload: unknown): void {
    for (const listener of [...this.listeners]) {
      try {
        listener(name, payload);
      } catch (error) {
        setTimeout(() => {
          throw error;
        });
      }
    }
  }
}
