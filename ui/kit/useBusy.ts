// The busy indicator of a dialog's submit: "Working…", then the seconds it
// has taken, while one submit runs; a second submit meanwhile is ignored.
import { useEffect, useRef, useState } from "preact/hooks";
import { shellMsg } from "../i18n";

/** "Working…", and from the first second on the seconds it has taken. */
export function workingLabel(elapsedMs: number): string {
  const seconds = Math.floor(elapsedMs / 1000);
  const base = shellMsg("auth.working");
  return seconds >= 1 ? `${base} ${seconds} ${shellMsg("auth.sec")}` : base;
}

export function useBusy(now: () => number = Date.now) {
  const [startedAt, setStartedAt] = useState<number | null>(null);
  const [elapsed, setElapsed] = useState(0);
  const running = useRef(false);
  const mounted = useRef(true);
  useEffect(
    () => () => {
      mounted.current = false;
    },
    [],
  );
  useEffect(() => {
    if (startedAt === null) return;
    setElapsed(0);
    const timer = setInterval(() => setElapsed(now() - startedAt), 500);
    return () => clearInterval(timer);
  }, [startedAt]);

  return {
    busy: startedAt !== null,
    label: workingLabel(elapsed),
    mounted,
    /** Runs `work` unless a run is under way; false when it was ignored. */
    async run(work: () => Promise<void>): Promise<boolean> {
      if (running.current) return false;
      running.current = true;
      setStartedAt(now());
      try {
        await work();
      } finally {
        running.current = false;
        if (mounted.current) setStartedAt(null);
      }
      return true;
    },
  };
}
