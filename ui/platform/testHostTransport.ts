// The transport to the test host, a window-less host that serves the same
// commands over loopback HTTP. Used by the page when the test host serves it,
// and by tests in Node, which has fetch but no EventSource.
import { EventStreamParser } from "./eventStream";
import {
  type CommandCall,
  type HostEventListener,
  ListenerSet,
  type Transport,
  describe,
  postCommand,
} from "./transport";

export interface TestHostTransport extends Transport {
  /**
   * Resolves once the event stream is open: the host emits only to streams
   * that are already connected, so a caller that triggers an event waits for
   * this first. Rejects when there is no listener or the connection fails.
   */
  eventsReady(): Promise<void>;
}

export interface TestHostOptions {
  fetch?: typeof fetch;
  /** Delay before the first reconnection attempt; it doubles up to 5 s. */
  retryDelayMs?: number;
}

const MAX_RETRY_DELAY_MS = 5000;

export function createTestHostTransport(base: string, token: string, options: TestHostOptions = {}): TestHostTransport {
  const fetchImpl: typeof fetch = options.fetch ?? ((input, init) => fetch(input, init));
  const firstRetryDelay = options.retryDelayMs ?? 250;
  const origin = base.replace(/\/+$/, "");
  const listeners = new ListenerSet();
  let stream: AbortController | null = null;
  // The signal of the stream that is open now; an older stream that is still
  // winding down must not overwrite it.
  let connectedFor: AbortSignal | null = null;
  let waiters: { resolve: () => void; reject: (error: Error) => void }[] = [];

  const settleWaiters = (error?: Error) => {
    const current = waiters;
    waiters = [];
    for (const w of current) {
      if (error) w.reject(error);
      else w.resolve();
    }
  };

  const deliver = (name: string, data: string) => {
    let payload: unknown;
    try {
      payload = JSON.parse(data);
    } catch {
      return; // not one of the host's events
    }
    listeners.deliver(name, payload);
  };

  const readStream = async (signal: AbortSignal) => {
    let delay = firstRetryDelay;
    while (!signal.aborted) {
      try {
        const response = await fetchImpl(`${origin}/events?token=${encodeURIComponent(token)}`, {
          headers: { accept: "text/event-stream" },
          signal,
        });
        if (response.status !== 200 || !response.body) {
          throw new Error(`event stream: the host answered status ${response.status}`);
        }
        connectedFor = signal;
        delay = firstRetryDelay;
        settleWaiters();
        const parser = new EventStreamParser((e) => deliver(e.name, e.data));
        const decoder = new TextDecoder();
        const reader = response.body.getReader();
        for (;;) {
          const { value, done } = await reader.read();
          if (done) break;
          parser.push(decoder.decode(value, { stream: true }));
        }
      } catch (error) {
        if (signal.aborted) break;
        settleWaiters(error instanceof Error ? error : new Error(`event stream: ${describe(error)}`));
      } finally {
        if (connectedFor === signal) connectedFor = null;
      }
      if (signal.aborted) break;
      await sleep(delay, signal);
      delay = Math.min(delay * 2, MAX_RETRY_DELAY_MS);
    }
  };

  const open = () => {
    stream = new AbortController();
    void readStream(stream.signal);
  };

  const close = () => {
    stream?.abort();
    stream = null;
    connectedFor = null;
    settleWaiters(new Error("event stream: closed"));
  };

  return {
    invoke(command: string, call: CommandCall) {
      return postCommand(fetchImpl, `${origin}/ipc/${command}`, call, { "x-iw-token": token });
    },
    listen(listener: HostEventListener) {
      const remove = listeners.add(listener);
      if (!stream) open();
      let removed = false;
      return () => {
        if (removed) return;
        removed = true;
        remove();
        // The stream lives only while someone listens, so a test that removes
        // its listeners leaves no connection behind.
        if (listeners.size === 0) close();
      };
    },
    eventsReady() {
      if (!stream) return Promise.reject(new Error("event stream: nobody listens"));
      if (connectedFor === stream.signal) return Promise.resolve();
      return new Promise((resolve, reject) => waiters.push({ resolve, reject }));
    },
  };
}

function sleep(ms: number, signal: AbortSignal): Promise<void> {
  return new Promise((resolve) => {
    const timer = setTimeout(done, ms);
    signal.addEventListener("abort", done, { once: true });
    function done() {
      clearTimeout(timer);
      signal.removeEventListener("abort", done);
      resolve();
    }
  });
}
