// The PIN lock: what the start-up, the window layout and the settings use.
export { LockContext, lockFromMenu, useLock } from "./context";
export { FLUSH_RETRY_MS, FLUSH_TRIES, type LockDeps, type LockEvent, LockController } from "./controller";
export { createLock } from "./create";
export { LockLayer, type LockLayerProps, TAKE_DOWN_MS } from "./LockLayer";
export { LockSection } from "./LockSection";
export { LockScreen } from "./LockScreen";
export { LockFlag, lockFlag } from "./lockFlag";
export { isValidPin, makeVerifier, pinDigits, pinMatches } from "./pin";
export {
  AUTO_LOCK_CHOICES,
  DEFAULT_LOCK_SETTINGS,
  type LockSettings,
  type PinVerifier,
  SECURITY_SECRET,
  loadLockSettings,
  nearestAutoLock,
  readLockSettings,
  saveLockSettings,
} from "./settings";
export { type AttemptResult, PIN_FAILS_SECRET, PinThrottle, backoffMs, readFails } from "./throttle";
