// A value that follows another once it has stopped changing for a while;
// the value at the first draw applies at once.
import { useLayoutEffect, useState } from "preact/hooks";

export function useDebounced<T>(value: T, delayMs: number): T {
  const [settled, setSettled] = useState(value);
  // Timed from the change itself, not from the frame drawn after it.
  useLayoutEffect(() => {
    if (Object.is(value, settled)) return;
    const timer = setTimeout(() => setSettled(value), delayMs);
    // The next change cancels the update still waiting.
    return () => clearTimeout(timer);
  }, [value]);
  return settled;
}
