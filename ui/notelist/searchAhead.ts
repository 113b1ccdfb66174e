// Searching while the debounce waits. The list shows the hits of the text
// only once it has stood still for the debounce, but the store can already
// be asked when the text changes: the wait is then spent on the query
// instead of before it. At most one such search runs at a time and one waits
// behind it (the latest text), so fast typing never queues a backlog in the
// store; an answer counts only for the change counter it was asked at.
import type { SearchHit, SearchScope } from "../../core/store/types";

export type Search = (query: string, limit: number, scope: SearchScope) => Promise<SearchHit[]>;

interface Asked {
  key: string;
  version: number;
  args: Parameters<Search>;
  answer?: Promise<SearchHit[]>;
}

const keyOf = (args: Parameters<Search>) => JSON.stringify(args);

export class SearchAhead {
  private running: Asked | null = null;
  private waiting: Asked | null = null;
  private done: Asked | null = null;

  constructor(private readonly search: Search) {}

  /** Starts this search ahead unless it is already running or answered. */
  ask(version: number, ...args: Parameters<Search>): void {
    const key = keyOf(args);
    const same = (a: Asked | null) => a !== null && a.key === key && a.version === version;
    if (same(this.running) || same(this.done)) return;
    const asked: Asked = { key, version, args };
    if (this.running) this.waiting = asked;
    else this.start(asked);
  }

  /** The answer asked ahead for exactly this search at this counter, else a search of its own. */
  take(version: number, ...args: Parameters<Search>): Promise<SearchHit[]> {
    const key = keyOf(args);
    for (const asked of [this.done, this.running]) {
      if (asked && asked.key === key && asked.version === version) return asked.answer!;
    }
    if (this.waiting?.key === key) this.waiting = null;
    return this.search(...args);
  }

  private start(asked: Asked): void {
    this.running = asked;
    const answer = this.search(...asked.args);
    asked.answer = answer;
    const settle = (answered: boolean) => {
      if (this.running === asked) this.running = null;
      // A failure is not kept: the next search for the text asks again.
      this.done = answered ? asked : null;
      const next = this.waiting;
      this.waiting = null;
      if (next) this.start(next);
    };
    // A failure is for whoever takes the answer; ahead of that it is no one's.
    answer.then(
      () => settle(true),
      () => settle(false),
    );
  }
}
