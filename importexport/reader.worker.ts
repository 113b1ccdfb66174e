// Module worker that runs one import reader off the page thread, so the
// window stays responsive while a large archive is unpacked and read.
import { type ReadRequest, answerReadRequest } from "./readerProtocol";

interface WorkerScope {
  onmessage: ((event: MessageEvent) => void) | null;
  postMessage(message: unknown, transfer: Transferable[]): void;
}

const scope = self as unknown as WorkerScope;

scope.onmessage = (event) => {
  void answerReadRequest(event.data as ReadRequest, (message, transfer) => scope.postMessage(message, transfer ?? []));
};
