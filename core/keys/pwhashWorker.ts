// The page's side of the password-hash worker: one short-lived worker per
// hash, and the page thread as the fallback whenever a worker cannot do it.
import { AppError } from "../errors";
import { type PasswordHash, type PasswordHashRequest, hashOnPageThread, installPasswordHash } from "./passwordHash";
import type { HashRequestMessage } from "./pwhashProtocol";

/** The part of `Worker` used here, so tests can stand in for it. */
export interface HashWorker {
  postMessage(message: unknown): void;
  terminate(): void;
  addEventListener(type: string, listener: (event: Event) => void): void;
}

export type CreateHashWorker = () => HashWorker;

// Written out here so that the bundler finds the worker and builds it as an
// asset of its own.
const createModuleWorker: CreateHashWorker = () =>
  new Worker(new URL("./pwhash.worker.ts", import.meta.url), { type: "module", name: "pwhash" });

type Outcome = { out: Uint8Array } | { error: string } | null;

function readAnswer(data: unknown, id: number, len: number): Outcome {
  if (typeof data !== "object" || data === null) return null;
  const answer = data as Record<string, unknown>;
  if (answer.id !== id) return null;
  if (typeof answer.error === "string") return { error: answer.error };
  if (answer.out instanceof Uint8Array && answer.out.length === len) return { out: answer.out };
  return null;
}

export interface WorkerHashOptions {
  /**
   * Keep one worker started ahead of need. A new worker spends about as long
   * loading libsodium and getting its code up to speed as a third of the
   * hash itself; started ahead, it has done so by the time a password is
   * typed. It still serves one request and is then ended.
   */
  spare?: boolean;
}

/** A worker started ahead, with what happened to it before it had a request. */
interface Spare {
  worker: HashWorker;
  failed: boolean;
}

function startSpare(createWorker: CreateHashWorker): Spare | null {
  let worker: HashWorker;
  try {
    worker = createWorker();
  } catch {
    return null;
  }
  const spare: Spare = { worker, failed: false };
  const onFailure = (event: Event) => {
    event.preventDefault();
    spare.failed = true;
  };
  worker.addEventListener("error", onFailure);
  worker.addEventListener("messageerror", onFailure);
  return spare;
}

export function createWorkerPasswordHash(
  createWorker: CreateHashWorker = createModuleWorker,
  fallback: PasswordHash = hashOnPageThread,
  options: WorkerHashOptions = {},
): PasswordHash {
  let nextId = 1;
  let spare = options.spare ? startSpare(createWorker) : null;
  const takeWorker = (): HashWorker => {
    const taken = spare;
    spare = options.spare ? startSpare(createWorker) : null;
    if (taken && !taken.failed) return taken.worker;
    // One that failed while waiting is replaced by a worker started now,
    // which falls back in the usual way should it fail too.
    taken?.worker.terminate();
    return createWorker();
  };
  return (request: PasswordHashRequest) => {
    const id = nextId++;
    let worker: HashWorker;
    try {
      worker = takeWorker();
    } catch {
      return fallback(request);
    }
    return new Promise<Uint8Array>((resolve, reject) => {
      let settled = false;
      const settle = (): boolean => {
        if (settled) return false;
        settled = true;
        worker.terminate();
        return true;
      };
      const fallBack = () => {
        if (settle()) fallback(request).then(resolve, reject);
      };

      worker.addEventListener("message", (event) => {
        const outcome = readAnswer((event as MessageEvent).data, id, request.len);
        // An answer that is not one is the worker failing, not the hash.
        if (outcome === null) return fallBack();
        if (!settle()) return;
        if ("error" in outcome) reject(new AppError(outcome.error));
        else resolve(outcome.out);
      });
      const onFailure = (event: Event) => {
        // Handled here: the page thread takes over, so nothing is reported.
        event.preventDefault();
        fallBack();
      };
      worker.addEventListener("error", onFailure);
      worker.addEventListener("messageerror", onFailure);

      const message: HashRequestMessage = {
        id,
        len: request.len,
        password: request.password.slice(),
        salt: request.salt.slice(),
        ops: request.ops,
        mem: request.mem,
      };
      try {
        worker.postMessage(message);
      } catch {
        fallBack();
      }
    });
  };
}

/** Start-up: from now on every password and PIN hash runs in a worker. */
export function installWorkerPasswordHash(): void {
  installPasswordHash(createWorkerPasswordHash(createModuleWorker, hashOnPageThread, { spare: true }));
}
