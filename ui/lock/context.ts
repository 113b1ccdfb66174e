// The lock handed to every screen below the lock layer.
import { createContext } from "preact";
import { useContext, useEffect, useReducer } from "preact/hooks";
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
