// A value the editor tells as it changes (its counts, its matches, its
// outline), read by the small part of the pane that shows it: a new value
// draws that part again, not the whole pane around the text.
import { useEffect, useReducer } from "preact/hooks";

export class Feed<T> {
  private readonly listeners = new Set<() => void>();

  constructor(private current: T) {}

  get value(): T {
    return this.current;
  }

  set(value: T): void {
    if (Object.is(value, this.current)) return;
    this.current = value;
    for (const listener of [...this.listeners]) listener();
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }
}

export function useFeed<T>(feed: Feed<T>): T {
  const [, redraw] = useReducer<number, void>((n) => n + 1, 0);
  const value = feed.value;
  useEffect(() => {
    const stop = feed.subscribe(() => redraw());
    // Told between the render and now.
    if (!Object.is(feed.value, value)) redraw();
    return stop;
  }, [feed]);
  return value;
}
