// The transport inside the app: commands go to the host's ipc scheme, and the
// host delivers events by dispatching a DOM event in the page.
import { type CommandCall, type HostEventListener, type Transport, postCommand } from "./transport";

export const HOST_EVENT = "inkwarden-host-event";
const IPC_ENDPOINT = "ipc://localhost/";

interface HostEventDetail {
  name: string;
  payload: unknown;
}

export function createAppTransport(target: Window = window): Transport {
  const fetchImpl: typeof fetch = (input, init) => target.fetch(input, init);
  return {
    invoke(command: string, call: CommandCall) {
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
