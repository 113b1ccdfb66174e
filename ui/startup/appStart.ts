// The start-up of the application's page: the store and services, then the
// lock from its stored settings. A secret store that cannot give the lock
// settings fails the start as any other step does; the window must not
// open unlocked because the PIN could not be read.
import { createLock } from "../lock/create";
import type { LockController } from "../lock/controller";
import { failureText } from "../platform/platform";
import type { Platform } from "../platform/types";
import { type Services, type StartupDeps, type StartupState, isKeyMissing, runStartup } from "./startup";

export type AppStartState =
  | Exclude<StartupState, { status: "ready" }>
  | { status: "ready"; services: Services; lock: LockController };

export interface AppStartDeps extends StartupDeps {
  makeLock?: (platform: Platform) => Promise<LockController>;
}

export async function runAppStart(deps: AppStartDeps): Promise<AppStartState> {
  const started = await runStartup(deps);
  if (started.status !== "ready") return started;
  try {
    const lock = await (deps.makeLock ?? createLock)(deps.platform);
    return { ...started, lock };
  } catch (failure) {
    const message = failureText(failure);
    return { status: "error", message, keyMissing: isKeyMissing(message) };
  }
}

let outcome: Promise<AppStartState> | null = null;

/** Starts once per page load; later calls get the same outcome. */
export function startAppOnce(deps: AppStartDeps): Promise<AppStartState> {
  outcome ??= runAppStart(deps);
  return outcome;
}
