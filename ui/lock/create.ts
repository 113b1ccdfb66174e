// The application's lock, made once at start-up from the stored settings.
import type { Platform } from "../platform/types";
import { flushAll } from "../editor/flushRegistry";
import { browserAutoLockEnv } from "./autoLock";
import { LockController } from "./controller";
import { lockFlag } from "./lockFlag";
import { loadLockSettings } from "./settings";

/** Reads the lock settings (a failing secret store fails the start) and locks at once when a PIN is set. */
export async function createLock(platform: Platform): Promise<LockController> {
  const settings = await loadLockSettings(platform.secrets);
  return new LockController(settings, {
    secrets: platform.secrets,
    flag: lockFlag,
    flushAll,
    now: () => performance.now(),
    setTimer: (run, ms) => setTimeout(run, ms),
    autoLockEnv: browserAutoLockEnv(() => platform.fileDialogsOpen()),
  });
}
