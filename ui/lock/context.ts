// The lock handed to every screen below the lock layer.
import { createContext } from "preact";
import { useContext, useEffect, useReducer } from "preact/hooks";
import { shellMsg } from "../i18n";
import type { LockController } from "./controller";

export const LockContext = createContext<LockController | null>(null);

/** The lock, drawn again whenever its settings or state change. */
export function useLock(): LockController {
  const lock = useContext(LockContext);
  if (!lock) throw new Error("useLock outside the lock layer");
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  useEffect(() => lock.subscribe(() => redraw(undefined)), [lock]);
  return lock;
}

/**
 * The menu's "Lock now" (Ctrl+L): locks, or tells in an error notice that no
 * PIN is set. True when the window was locked.
 */
export function lockFromMenu(lock: LockController, toast: (text: string, options: { error: boolean }) => void): boolean {
  if (lock.lockNow()) return true;
  if (!lock.locked) toast(shellMsg("lock.notSet"), { error: true });
  return false;
}
