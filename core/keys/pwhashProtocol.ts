// The messages between the page and the password-hash worker, and the
// worker's side of the exchange. Kept apart from the worker entry so that the
// logic runs in tests without a worker.
import { computePasswordHash } from "./passwordHash";
import { initCrypto } from "./sodium";

export interface HashRequestMessage {
  id: number;
  len: number;
  password: Uint8Array;
  salt: Uint8Array;
  ops: number;
  mem: number;
}

export type HashAnswerMessage = { id: number; out: Uint8Array } | { id: number; error: string };

function isRequest(data: unknown): data is HashRequestMessage {
  if (typeof data !== "object" || data === null) return false;
  const r = data as Record<string, unknown>;
  return (
    typeof r.id === "number" &&
    typeof r.len === "number" &&
    typeof r.ops === "number" &&
    typeof r.mem === "number" &&
    r.password instanceof Uint8Array &&
    r.salt instanceof Uint8Array
  );
}

// One pass over the default memory: it grows the module's memory to what a
// real hash needs and gets the hash's code compiled for speed, which a small
// hash did not make up for; it costs about a third of a real hash.
const WARM_UP = { ops: 1, mem: 1 << 26 };

/**
 * Readies libsodium and runs one small hash whose result is thrown away.
 * Never rejects: whatever fails here fails again, and is reported, when a
 * request comes.
 */
export async function warmUp(): Promise<void> {
  try {
    await initCrypto();
    computePasswordHash({ password: new Uint8Array(8), salt: new Uint8Array(16), len: 32, ...WARM_UP });
  } catch {
    // see above
  }
}

/**
 * Computes the answer to one request. Rejects only when libsodium cannot be
 * made ready, which is the worker's own failure rather than the hash's: the
 * page then hashes on its own thread.
 */
export async function answerHashRequest(
  data: unknown,
): Promise<{ answer: HashAnswerMessage; transfer: ArrayBuffer[] }> {
  if (!isRequest(data)) {
    const id = typeof data === "object" && data !== null ? (data as { id?: unknown }).id : undefined;
    return { answer: { id: typeof id === "number" ? id : 0, error: "malformed hash request" }, transfer: [] };
  }
  await initCrypto();
  try {
    let out = computePasswordHash(data);
    // Only a buffer that holds exactly the hash may be handed over whole.
    if (out.byteOffset !== 0 || out.byteLength !== out.buffer.byteLength) out = out.slice();
    return { answer: { id: data.id, out }, transfer: [out.buffer as ArrayBuffer] };
  } catch (error) {
    return { answer: { id: data.id, error: error instanceof Error ? error.message : String(error) }, transfer: [] };
  }
}
