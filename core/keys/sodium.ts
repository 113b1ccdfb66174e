// libsodium runs from a wasm module that is ready only after an await. The page
// awaits `initCrypto` once at start-up; every operation asks `crypto()` for the
// library, so a call made too early fails loudly instead of misbehaving.
import sodium from "libsodium-wrappers-sumo";
import { AppError } from "../errors";

export type Sodium = typeof sodium;

let ready: Promise<void> | null = null;
let isReady = false;

export function initCrypto(): Promise<void> {
  ready ??= sodium.ready.then(
    () => {
      isReady = true;
    },
    (error: unknown) => {
      // Start-up may try again: a cached failure would make that pointless.
      ready = null;
      throw error;
    },
  );
  return ready;
}

export function crypto(): Sodium {
  if (!isReady) throw new AppError("crypto is not initialised: await initCrypto() first");
  return sodium;
}
