// Loads what a dialog shows, again on request; an answer to an older load
// is dropped once a newer one has begun.
import { useEffect, useRef, useState } from "preact/hooks";

export interface Loaded<T> {
  data: T | undefined;
  error: unknown;
  loading: boolean;
  reload(): void;
}

export function useLoad<T>(load: () => Promise<T>): Loaded<T> {
  const [state, setState] = useState<{ data: T | undefined; error: unknown; loading: boolean }>({
    data: undefined,
    error: undefined,
    loading: true,
  });
  const run = useRef(0);
  const mounted = useRef(true);
  const latest = useRef(load);
  latest.current = load;

  const reload = () => {
    run.current += 1;
    const mine = run.current;
    setState((old) => ({ ...old, loading: true }));
    latest.current().then(
      (data) => {
        if (mounted.current && mine === run.current) setState({ data, error: undefined, loading: false });
      },
      (error: unknown) => {
        if (mounted.current && mine === run.current) setState((old) => ({ data: old.data, error, loading: false }));
      },
    );
  };

  useEffect(() => {
    reload();
    return () => {
      mounted.current = false;
    };
  }, []);

  return { ...state, reload };
}
