// The pane's own data query. A list of every note is a large answer, so a
// notes view in the store's own order first asks for its first screen alone
// and shows it, then the whole list replaces it. Both follow the rule of
// every query: they run again whenever the change counter rises, an answer
// never replaces a newer one, and answers asked with other inputs are not
// taken for the current ones.
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";
import type { NoteKey, NoteSummary } from "../../core/store/types";
import { useApp } from "../app";
import { type QueryState, QueryRunner } from "../app/query";
import type { ListAnswer, ViewSelection } from "./view";

/** Rows enough for the tallest first screen with its margin. */
export const HEAD_ROWS = 64;

interface Tagged<T> {
  /** The run that asked; later runs have higher numbers. */
  seq: number;
  key: string;
  value: T;
}

export interface ListQuery {
  /** The answer to show; absent until the first one. */
  answer: ListAnswer | undefined;
  error: unknown;
}

type Ordered = Pick<NoteSummary, "id" | "updatedAt" | "pinnedAt">;
const pinned = (n: Ordered) => typeof n.pinnedAt === "number";

/**
 * The first screen of a fresh answer followed by the rows of an older full
 * answer that come after it in the store's order (pinned first, later
 * change first). The rest is at most as old as the full answer it came from.
 */
export function mergeHead<T extends Ordered>(head: readonly T[], previous: readonly T[], headRows = HEAD_ROWS): T[] {
  if (head.length < headRows) return [...head];
  const last = head[head.length - 1]!;
  const inHead = new Set(head.map((n) => n.id));
  const after = (n: Ordered) => (pinned(n) !== pinned(last) ? pinned(last) : n.updatedAt < last.updatedAt);
  return [...head, ...previous.filter((n) => !inHead.has(n.id) && after(n))];
}

// A key's preview counts only for a blank title (a first screen's rows carry every preview).
const sameKey = (a: NoteKey, b: NoteKey) =>
  a.id === b.id &&
  a.updatedAt === b.updatedAt &&
  a.pinnedAt === b.pinnedAt &&
  a.createdAt === b.createdAt &&
  a.title === b.title &&
  (a.title.trim() !== "" || a.preview === b.preview);

/** Whether two lists of keys order and label their notes alike. */
export function sameKeys(a: readonly NoteKey[], b: readonly NoteKey[]): boolean {
  return a.length === b.length && a.every((key, i) => sameKey(key, b[i]!));
}

/** Resolves once the next frame is drawn, or soon when no frame comes (a hidden window draws none). */
function afterFrame(): Promise<void> {
  return new Promise((done) => {
    const fallback = setTimeout(done, 50);
    requestAnimationFrame(() => {
      clearTimeout(fallback);
      setTimeout(done);
    });
  });
}

export function useListQuery(
  view: ViewSelection,
  /** Everything else the answer depends on. */
  inputs: readonly unknown[],
  fetchFull: () => Promise<ListAnswer>,
  /** Given when the first screen can be asked for on its own. */
  fetchHead: (() => Promise<NoteSummary[]>) | null,
): ListQuery {
  const { version } = useApp();
  const key = JSON.stringify([view, ...inputs]);
  const seq = useRef(0);
  const [full, setFull] = useState<QueryState<Tagged<ListAnswer>>>({ data: undefined, error: undefined });
  const [head, setHead] = useState<QueryState<Tagged<NoteSummary[]>>>({ data: undefined, error: undefined });
  const runners = useRef<{ full: QueryRunner<Tagged<ListAnswer>>; head: QueryRunner<Tagged<NoteSummary[]>> } | null>(null);
  runners.current ??= { full: new QueryRunner(setFull), head: new QueryRunner(setHead) };
  const lastKey = useRef<string | null>(null);

  // Asked as soon as the inputs are rendered, not a frame later.
  useLayoutEffect(() => {
    const run = ++seq.current;
    const changed = lastKey.current !== key;
    lastKey.current = key;
    const { full: fullRunner, head: headRunner } = runners.current!;
    // Asked first: the store answers in call order. Once the whole list is
    // shown, a change is told by the list's own answer, as quickly.
    const shown = fullRunner.current().data?.key === key;
    let headAnswer: Promise<unknown> | null = null;
    if (fetchHead && (changed || !shown)) {
      headRunner.run(() => {
        const answer = fetchHead();
        headAnswer = answer;
        return answer.then((value) => ({ seq: run, key, value }));
      }, changed);
    }
    // A view's first screen is drawn on its own before the whole list is
    // asked for, however soon that would answer.
    const before: Promise<unknown> = headAnswer === null ? Promise.resolve() : (headAnswer as Promise<unknown>).then(afterFrame, afterFrame);
    fullRunner.run(
      () =>
        before.then(fetchFull).then((value) => {
          // An answer that changes nothing keeps the last one, so nothing is sorted or drawn again.
          const last = fullRunner.current().data;
          const same =
            last?.key === key && last.value.kind === "notes" && value.kind === "notes" && (last.value.rows === value.rows || sameKeys(last.value.rows, value.rows));
          return { seq: run, key, value: same ? last.value : value };
        }),
      changed,
    );
  }, [version, key]);

  useEffect(
    () => () => {
      runners.current?.full.stop();
      runners.current?.head.stop();
    },
    [],
  );

  const f = full.data;
  const h = head.data;
  const headFirst = fetchHead !== null && h !== undefined && h.key === key && (f === undefined || f.seq < h.seq);
  // Made once per pair of answers, so drawing a frame never merges again.
  const merged = useMemo((): ListAnswer | undefined => {
    if (!headFirst) return undefined;
    const base = f !== undefined && f.key === key && f.value.kind === "notes" ? f.value : null;
    if (!base) return { kind: "notes", view, rows: h.value };
    const rows = mergeHead<NoteKey>(h.value, base.rows);
    // A first screen that changes nothing keeps the list as it is.
    return sameKeys(rows, base.rows) ? base : { kind: "notes", view, rows };
  }, [headFirst, h, f]);
  return merged ? { answer: merged, error: head.error ?? full.error } : { answer: f?.value, error: full.error };
}
