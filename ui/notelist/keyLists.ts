// The keys of the lists the pane showed, kept up to date by asking the store
// only for the rows changed since each was read: after one edit that is a
// row or two, where reading the keys again would carry every note of a long
// list across the bridge. Reads run one at a time, each from where the last
// one left its list, so an answer always equals a fresh read made at its time.
import { applyKeyChanges } from "../../core/store/keyChanges";
import type { NotesRepo } from "../../core/store/notesRepo";
import type { ListNotesOptions, NoteSummary, RowKey } from "../../core/store/types";

export type KeyListRepo = Pick<NotesRepo, "listNoteKeysAt" | "noteKeyChanges">;
type Options = Omit<ListNotesOptions, "limit">;

interface Held {
  seq: number;
  keys: readonly RowKey[];
}

/** Lists kept besides the one on screen, the least recently read going first. */
const KEEP_LISTS = 4;

export class KeyLists {
  private readonly held = new Map<string, Held>();
  private turn: Promise<unknown> = Promise.resolve();

  constructor(
    private readonly repo: KeyListRepo,
    /** The summaries of changed rows that came with their keys. */
    private readonly onSummaries: (summaries: NoteSummary[]) => void = () => undefined,
  ) {}

  /** The list's keys now; the same array as last time when nothing in it changed. */
  read(options: Options): Promise<readonly RowKey[]> {
    const run = this.turn.then(() => this.step(options));
    this.turn = run.catch(() => undefined);
    return run;
  }

  private async step(options: Options): Promise<readonly RowKey[]> {
    const name = JSON.stringify([options.notebookId, options.tagId, options.includeTrashed ?? false]);
    const held = this.held.get(name);
    this.held.delete(name);
    let next: Held | null = null;
    if (held) {
      const changes = await this.repo.noteKeyChanges(options, held.seq);
      // A lower number than we hold means the log is not the one we read from: read afresh.
      if (changes.seq >= held.seq) {
        next = { seq: changes.seq, keys: applyKeyChanges(held.keys, changes.changed) };
        const summaries = changes.changed.flatMap((c) => (c.summary ? [c.summary] : []));
        if (summaries.length > 0) this.onSummaries(summaries);
      }
    }
    next ??= await this.repo.listNoteKeysAt(options);
    this.held.set(name, next);
    for (const old of this.held.keys()) {
      if (this.held.size <= KEEP_LISTS) break;
      this.held.delete(old);
    }
    return next.keys;
  }
}
