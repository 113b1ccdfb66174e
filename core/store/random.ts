// The cryptographic random source for new ids. libsodium answers only after
// its wasm module is ready, so start-up awaits `initRandom` once; an id asked
// for earlier would otherwise come from nowhere.
import sodium from "libsodium-wrappers-sumo";
import { AppError } from "../errors";

export type RandomBytes = (length: number) => Uint8Array;

let ready = false;

export async function initRandom(): Promise<void> {
  await sodium.ready;
  ready = true;
}

export const sodiumRandomBytes: RandomBytes = (length) => {
  if (!ready) throw new AppError("random source is not ready: await initRandom() first");
  return sodium.randombytes_buf(length);
};
