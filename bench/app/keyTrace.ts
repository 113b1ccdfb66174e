// Where the slow keys of the typing benchmark meet other work: while on, it
// notes when each save ran, each host call, each batch of Preact renders, each
// call of the editor's update and measure, the key's own events, and each
// key's way from its event through the next animation frame to just after the
// paint; each round then prints the keys' figures apart by what their time
// from key to paint met, and the moments after the key (p50) at which its
// events, the editor's calls ("editor0" the update, "editor1" the measure)
// and the frame came. For finding a cost, not for figures: the notes
// themselves cost a little.
import { options } from "preact";
import { EditorView } from "@codemirror/view";
import type { NotesRepo } from "../../core/store/notesRepo";
import type { Platform } from "../../ui/platform";

interface Span {
  kind: "save" | "host" | "render" | "task" | "cm";
  start: number;
  end: number;
}

interface KeyTimes {
  start: number;
  /** The animation frame's callback after the key. */
  frame: number;
  end: number;
}

export interface KeyTrace {
  key(start: number, frame: number, end: number): void;
  /** Prints the round's keys by what they met, and starts a new round. */
  report(): string[];
}

const percentile = (sorted: number[], p: number) => sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))] ?? NaN;
const brief = (samples: number[]) => {
  const sorted = [...samples].sort((a, b) => a - b);
  return sorted.length === 0 ? "none" : `${sorted.length} keys, p50 ${percentile(sorted, 50).toFixed(1)} p95 ${percentile(sorted, 95).toFixed(1)} max ${sorted.at(-1)!.toFixed(1)} ms`;
};

export function startKeyTrace(repo: NotesRepo, platform: Platform): KeyTrace {
  const spans: Span[] = [];
  const keys: KeyTimes[] = [];
  const now = () => performance.now();
  const timed = <A extends unknown[], R>(kind: Span["kind"], run: (...args: A) => Promise<R>) =>
    async (...args: A): Promise<R> => {
      const start = now();
      try {
        return await run(...args);
      } finally {
        spans.push({ kind, start, end: now() });
      }
    };
  const updateNote = repo.updateNote.bind(repo);
  repo.updateNote = timed("save", updateNote);
  const driver = platform.driver;
  driver.execute = timed("host", driver.execute.bind(driver));
  driver.executeBatch = timed("host", driver.executeBatch.bind(driver));
  const previous = options.debounceRendering;
  options.debounceRendering = (flush) =>
    (previous ?? queueMicrotask)(() => {
      const start = now();
      flush();
      spans.push({ kind: "render", start, end: now() });
    });
  const proto = EditorView.prototype as unknown as Record<string, (...args: unknown[]) => unknown>;
  for (const method of ["update", "measure"]) {
    const original = proto[method]!;
    proto[method] = function (this: unknown, ...args: unknown[]) {
      const start = now();
      try {
        return original.apply(this, args);
      } finally {
        spans.push({ kind: "cm", start, end: now() });
      }
    };
  }
  // The phases of each key: the moments the page saw its events.
  const marks: { name: string; at: number }[] = [];
  const mark = (name: string) => () => marks.push({ name, at: now() });
  window.addEventListener("keydown", mark("keydown done"));
  document.addEventListener("beforeinput", mark("beforeinput"), true);
  document.addEventListener("input", mark("input"), true);
  window.addEventListener("input", mark("input done"));
  document.addEventListener("selectionchange", mark("selectionchange"));
  document.addEventListener("keyup", mark("keyup"), true);
  // Any task that kept the page from a 10 ms timer for longer than 8 ms: a long task, a GC, layout.
  let last = now();
  const beat = setInterval(() => {
    const at = now();
    if (at - last > 18) spans.push({ kind: "task", start: last + 10, end: at });
    last = at;
  }, 10);
  void beat;

  return {
    key(start, frame, end) {
      keys.push({ start, frame, end });
    },
    report() {
      const met = (key: KeyTimes, kind: Span["kind"]) => spans.some((s) => s.kind === kind && s.start < key.end && s.end > key.start);
      const spent = (key: KeyTimes, kind: Span["kind"]) =>
        spans.filter((s) => s.kind === kind).reduce((sum, s) => sum + Math.max(0, Math.min(s.end, key.end) - Math.max(s.start, key.start)), 0);
      const latency = (k: KeyTimes) => k.end - k.start;
      const groups: [string, (k: KeyTimes) => boolean][] = [
        ["met a save", (k) => met(k, "save")],
        ["met renders, no save", (k) => !met(k, "save") && met(k, "render")],
        ["met host calls only", (k) => !met(k, "save") && !met(k, "render") && met(k, "host")],
        ["met nothing", (k) => !met(k, "save") && !met(k, "render") && !met(k, "host")],
        ["met a stall over 8 ms", (k) => met(k, "task")],
      ];
      const lines = groups.map(([name, test]) => `  trace: ${name.padEnd(24)} ${brief(keys.filter(test).map(latency))}`);
      lines.push(`  trace: key to frame ${brief(keys.map((k) => k.frame - k.start))}; frame to after paint ${brief(keys.map((k) => k.end - k.frame))}`);
      const sorted = [...keys].sort((a, b) => latency(b) - latency(a));
      const slowest = sorted.slice(0, Math.max(1, Math.ceil(keys.length / 20)));
      lines.push(
        "  trace: slowest keys (ms: to frame + after; save, renders, host, stall inside): " +
          slowest
            .map((k) => `${latency(k).toFixed(0)} (${(k.frame - k.start).toFixed(0)}+${(k.end - k.frame).toFixed(0)}; ${spent(k, "save").toFixed(0)}, ${spent(k, "render").toFixed(0)}, ${spent(k, "host").toFixed(0)}, ${spent(k, "task").toFixed(0)})`)
            .join(" "),
      );
      const gaps = keys.slice(1).map((k, i) => k.start - keys[i]!.start);
      lines.push(`  trace: from key to key ${brief(gaps).replace("keys", "gaps")}`);
      const renders = spans.filter((s) => s.kind === "render");
      lines.push(`  trace: ${spans.filter((s) => s.kind === "save").length} saves; ${renders.length} render batches, ${brief(renders.map((s) => s.end - s.start)).replace("keys", "batches")}`);
      const phases = new Map<string, number[]>();
      const note = (name: string, ms: number) => (phases.get(name) ?? phases.set(name, []).get(name)!).push(ms);
      for (const k of keys) {
        for (const m of marks) if (m.at >= k.start && m.at <= k.end) note(m.name, m.at - k.start);
        const calls = spans.filter((sp) => sp.kind === "cm" && sp.start >= k.start && sp.start <= k.end);
        calls.forEach((sp, i) => {
          note(`editor${i} start`, sp.start - k.start);
          note(`editor${i} end`, sp.end - k.start);
        });
        note("frame", k.frame - k.start);
      }
      lines.push(
        "  trace: phases after the key (p50 ms, count): " +
          [...phases]
            .map(([n, v]) => [n, [...v].sort((a, b) => a - b)] as const)
            .sort((a, b) => percentile(a[1], 50) - percentile(b[1], 50))
            .map(([n, v]) => `${n} ${percentile(v, 50).toFixed(1)} (${v.length})`)
            .join(", "),
      );
      marks.length = 0;
      lines.push(`  trace: editor update+measure per key ${brief(keys.map((k) => spent(k, "cm")))}`);
      spans.length = 0;
      keys.length = 0;
      return lines;
    },
  };
}
