// Module worker that runs one password hash off the page thread. The page
// starts one per hash and terminates it after the answer, often before the
// hash is asked for: the worker gets ready as soon as it starts.
import { answerHashRequest, warmUp } from "./pwhashProtocol";

interface WorkerScope {
  onmessage: ((event: MessageEvent) => void) | null;
  postMessage(message: unknown, transfer: Transferable[]): void;
}

const scope = self as unknown as WorkerScope;

const ready = warmUp();

scope.onmessage = (event) => {
  ready.then(() => answerHashRequest(event.data)).then(
    ({ answer, transfer }) => scope.postMessage(answer, transfer),
    (failure: unknown) => {
      // A rejected promise would only be logged; thrown from a task it becomes
      // the error event the page falls back on.
      setTimeout(() => {
        throw failure;
      });
    },
  );
};
