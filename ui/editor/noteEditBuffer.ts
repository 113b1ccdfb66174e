// One open note's edits on their way to the store: every change is queued as
// its own update, the writes run strictly one after another, and whatever
// failed is kept and tried again, so typing survives a store that refused it.
import { AppError, NotFoundError } from "../../core/errors";
import type { NoteItem } from "../../core/store/item";
import type { NotePlace, NotesRepo } from "../../core/store/notesRepo";
import type { SeenText } from "../../core/store/revisions";
import { msg } from "../i18n";
import { Debounce, type Timers, systemTimers } from "./timers";

export interface NotePatch {
  title?: string;
  body?: string;
  notebookId?: string | null;
  tagIds?: string[];
}

export type BufferRepo = Pick<NotesRepo, "updateNote" | "createNote" | "deleteIfEmpty" | "deleteNote">;

export interface NoteEditBufferOptions {
  /** How long a title change waits for the next keystroke. */
  titleDelayMs?: number;
  timers?: Timers;
  onSaved?: (note: NoteItem) => void;
  onError?: (error: unknown) => void;
  onRecreated?: (note: NoteItem) => void;
}

const DEFAULT_TITLE_DELAY_MS = 500;

const isBlank = (text: string) => text.trim() === "";

export class NoteEditBuffer {
  id: string;
  title: string;
  body: string;
  /** What the buffer believes is stored: the base of every update. */
  seen: SeenText;
  notebookId: string | null;
  tagIds: string[];
  readonly initialPlace: NotePlace;
  everHadContent: boolean;
  pendingTitle: string | null = null;
  readonly titleDelayMs: number;
  inflight = 0;
  unsaved: NotePatch | null = null;
  deleted = false;

  /** What the last refused write failed with. */
  private lastFailure: unknown = null;
  private queue: Promise<unknown> = Promise.resolve();
  private readonly titleTimer: Debounce;
  private readonly options: NoteEditBufferOptions;

  constructor(
    note: NoteItem,
    private readonly repo: BufferRepo,
    options: NoteEditBufferOptions = {},
  ) {
    this.options = options;
    this.id = note.id;
    this.title = note.title;
    this.body = note.body;
    this.seen = { title: note.title, body: note.body };
    this.notebookId = note.notebookId;
    this.tagIds = [...note.tagIds];
    this.initialPlace = { notebookId: note.notebookId, tagIds: [...note.tagIds] };
    this.everHadContent = !isBlank(note.title) || !isBlank(note.body);
    this.titleDelayMs = options.titleDelayMs ?? DEFAULT_TITLE_DELAY_MS;
    this.titleTimer = new Debounce(options.timers ?? systemTimers, this.titleDelayMs, () => void this.flushTitle());
  }

  get dirty(): boolean {
    return this.pendingTitle !== null || this.inflight > 0 || this.unsaved !== null;
  }

  get hasUnsaved(): boolean {
    return this.unsaved !== null;
  }

  get isEmpty(): boolean {
    return isBlank(this.title) && isBlank(this.body);
  }

  setBody(body: string): Promise<boolean> | undefined {
    if (this.deleted || body === this.body) return undefined;
    this.body = body;
    this.noteContent();
    return this.enqueue({ body });
  }

  setTitle(title: string): void {
    if (this.deleted) return;
    this.title = title;
    this.noteContent();
    this.pendingTitle = title;
    this.titleTimer.restart();
  }

  flushTitle(): Promise<unknown> {
    this.titleTimer.cancel();
    if (this.pendingTitle !== null) {
      const title = this.pendingTitle;
      this.pendingTitle = null;
      void this.enqueue({ title });
    }
    return this.queue;
  }

  update(patch: NotePatch): Promise<boolean> {
    return this.enqueue(patch);
  }

  /** Writes everything waiting, then once more whatever failed before. */
  async flush(): Promise<void> {
    await this.flushTitle();
    await this.settled();
    if (this.unsaved === null || this.deleted) return;
    if (!(await this.enqueue({ ...this.unsaved }))) {
      // The write's own failure, so that whoever waited tells the same words as the notice already shown.
      throw this.lastFailure ?? new AppError(msg("note.unsavedError"));
    }
  }

  /** Takes a stored version's texts as the current ones. */
  adopt(note: NoteItem): void {
    this.title = note.title;
    this.body = note.body;
    this.acknowledge(note);
  }

  acknowledge(note: NoteItem): void {
    this.seen = { title: note.title, body: note.body };
    if (!isBlank(note.title) || !isBlank(note.body)) this.everHadContent = true;
  }

  matches(note: NoteItem): boolean {
    return note.title === this.seen.title && note.body === this.seen.body;
  }

  /** Removes the note when it was never given anything and is still as it came. */
  async discardIfEmpty(): Promise<boolean> {
    if (this.deleted || this.everHadContent || !this.isEmpty) return false;
    await this.flush();
    if (this.deleted || this.everHadContent || !this.isEmpty || this.dirty) return false;
    this.deleted = true;
    try {
      const removed = await this.repo.deleteIfEmpty(this.id, this.initialPlace);
      if (!removed) this.deleted = false;
      return removed;
    } catch (error) {
      this.deleted = false;
      throw error;
    }
  }

  async delete(): Promise<void> {
    try {
      await this.flush();
    } catch {
      // The note goes anyway; what was not saved goes with it.
    }
    this.deleted = true;
    try {
      await this.repo.deleteNote(this.id);
    } catch (error) {
      this.deleted = false;
      throw error;
    }
  }

  /** Waits until every write queued so far, and any queued meanwhile, has finished. */
  async settled(): Promise<void> {
    for (let last = this.queue; ; last = this.queue) {
      await last;
      if (last === this.queue) return;
    }
  }

  /**
   * Runs work between two writes, with none running: a look at the stored
   * note then sees exactly what the buffer has written.
   */
  exclusive<T>(work: () => Promise<T>): Promise<T> {
    const run = this.queue.then(work);
    this.queue = run.catch(() => undefined);
    return run;
  }

  private noteContent(): void {
    if (!this.isEmpty) this.everHadContent = true;
  }

  /** Queues one write; the answer tells whether it was stored. */
  private enqueue(patch: NotePatch): Promise<boolean> {
    this.inflight += 1;
    const run = this.queue.then(() => this.write(patch)).finally(() => {
      this.inflight -= 1;
    });
    this.queue = run;
    return run;
  }

  private async write(patch: NotePatch): Promise<boolean> {
    if (this.deleted) return true;
    try {
      const stored = await this.repo.updateNote(this.id, patch, { ...this.seen });
      this.seen = {
        title: patch.title !== undefined ? patch.title : this.seen.title,
        body: patch.body !== undefined ? patch.body : this.seen.body,
      };
      this.takePlace(stored);
      this.settle(patch);
      this.options.onSaved?.(stored);
      return true;
    } catch (error) {
      if (error instanceof NotFoundError) return this.recreate(patch);
      this.fail(patch, error);
      return false;
    }
  }

  /** The note was deleted elsewhere and removed by sync: it is made again with what the user has. */
  private async recreate(patch: NotePatch): Promise<boolean> {
    try {
      const note = await this.repo.createNote({
        title: this.title,
        body: this.body,
        notebookId: patch.notebookId !== undefined ? patch.notebookId : this.notebookId,
        tagIds: patch.tagIds ?? this.tagIds,
      });
      this.id = note.id;
      this.seen = { title: note.title, body: note.body };
      this.unsaved = null;
      this.pendingTitle = null;
      this.titleTimer.cancel();
      this.takePlace(note);
      this.options.onRecreated?.(note);
      this.options.onSaved?.(note);
      return true;
    } catch (error) {
      this.fail(patch, error);
      return false;
    }
  }

  private takePlace(note: NoteItem): void {
    this.notebookId = note.notebookId;
    this.tagIds = [...note.tagIds];
  }

  private settle(patch: NotePatch): void {
    if (this.unsaved === null) return;
    const left: Record<string, unknown> = { ...this.unsaved };
    for (const key of Object.keys(patch)) delete left[key];
    this.unsaved = Object.keys(left).length > 0 ? (left as NotePatch) : null;
  }

  private fail(patch: NotePatch, error: unknown): void {
    this.unsaved = { ...this.unsaved, ...patch };
    this.lastFailure = error;
    this.options.onError?.(error);
  }
}
