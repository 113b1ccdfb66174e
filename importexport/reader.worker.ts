// Module worker that runs one import reader off the page thread, so the
// window stays responsive while a large archive is unpacked and read.
import { workerMessageHandler } from "./readerProtocol";

interface WorkerScope {
  onmessage: ((event: MessageEvent) => void) | null;
  postMessage(message: unknown, transfer: Transferable[]): void;
}

const scope = self as unknown as WorkerScope;

const handle = workerMessageHandler((message, transfer) => scope.postMessage(message, transfer ?? []));

scope.onmessage = (event) => handle(event.data);
