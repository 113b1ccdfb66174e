// A value that follows another once it has stopped changing for a while;
// the value at the first draw applies at once.
import { useEffect, useState } from "preact/hooks";

export function useDebounced<T>(value: T, delayMs: number): T {
  const [settled, setSettled] = useState(value);
  useEffect(() => {
    if (Object.is(value, settled)) return;
    const timer = setTimeout(() => setSettled(value), delayMs);
    // The next change cancels the update still waiting.
    return () => clearTimeout(timer);
  }, [value]);
  return settled;
}
