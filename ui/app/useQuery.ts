// A data query for a screen: runs when first shown and again whenever the
// change counter or one of its inputs changes; the last data stays until a
// newer answer arrives.
import { useEffect, useRef, useState } from "preact/hooks";
import { useApp } from "./context";
import { type QueryState, QueryRunner } from "./query";

const sameInputs = (a: readonly unknown[] | null, b: readonly unknown[]) =>
  a !== null && a.length === b.length && a.every((value, i) => Object.is(value, b[i]));

export function useQuery<T>(fetch: () => Promise<T>, inputs: readonly unknown[]): QueryState<T> {
  const { version } = useApp();
  const [state, setState] = useState<QueryState<T>>({ data: undefined, error: undefined });
  const runner = useRef<QueryRunner<T> | null>(null);
  const lastInputs = useRef<readonly unknown[] | null>(null);
  runner.current ??= new QueryRunner<T>(setState);

  useEffect(() => {
    const changed = !sameInputs(lastInputs.current, inputs);
    lastInputs.current = inputs;
    runner.current!.run(fetch, changed);
  }, [version, ...inputs]);

  useEffect(() => () => runner.current?.stop(), []);
  return state;
}
