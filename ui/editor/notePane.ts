// The logic of the editor pane for one opened note, apart from any window:
// loading, the body's save timing, changes that arrive from elsewhere while
// the note is open, closing, and the toolbar's and tags row's actions. The
// view renders its state and forwards what the user does.
import { type NoteItem, isTrashed } from "../../core/store/item";
import type { NotesRepo } from "../../core/store/notesRepo";
import { msg, shellMsg } from "../i18n";
import { toggleChecklist } from "./checklist";
import type { FlushRegistry } from "./flushRegistry";
import type { KeptBuffers } from "./keptBuffers";
import { takeReadAhead } from "./readAhead";
import { NoteEditBuffer } from "./noteEditBuffer";
import { hasTag, normaliseTagInput, withoutTag } from "./tags";
import { Debounce, type Timers, systemTimers } from "./timers";

export const BODY_DELAY_MS = 120;
export const TITLE_DELAY_MS = 150;

export type FocusIntent = "auto" | "body" | "none";
export type PaneStatus = "loading" | "notFound" | "trashed" | "editing";
export type ChangeResult = "none" | "gone" | "kept-local" | "adopt";
/** Where the focus goes once a note is shown. */
export type FocusTarget = "title" | "body" | "main" | "preview" | null;

export type PaneRepo = Pick<
  NotesRepo,
  "get" | "updatedAt" | "updateNote" | "createNote" | "deleteIfEmpty" | "deleteNote" | "setPinned" | "setNoteTags" | "moveToTrash" | "restore"
> & { store: Pick<NotesRepo["store"], "transact"> };

export interface NoticeAction {
  label: string;
  run: () => void;
}

export interface PaneContext {
  repo: PaneRepo;
  bump(): void;
  toast(text: string, options?: { error?: boolean; action?: NoticeAction }): void;
  registry: FlushRegistry;
  kept: KeptBuffers;
  timers?: Timers;
  /** Milliseconds since the epoch, for revisions saved here. */
  now?: () => number;
}

export interface PaneEvents {
  /** The note is gone from this pane (trashed, restored, deleted elsewhere): close it. */
  onGone?: () => void;
  /** Open another note instead (the open one was created again under a new id). */
  onOpen?: (id: string) => void;
  /** Something shown changed. */
  onUpdate?: () => void;
}

/** The text editor as the pane sees it. */
export interface BodyView {
  getDoc(): string;
  setDoc(text: string): void;
}

export function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export class NotePane {
  status: PaneStatus = "loading";
  /** The note as last loaded or stored; null until loaded or when not found. */
  note: NoteItem | null = null;
  title = "";
  body = "";
  /** The stored version the pane is in step with. */
  known = 0;
  buffer: NoteEditBuffer | null = null;
  closed = false;

  private bodyView: BodyView | null = null;
  private bodyChangedFlag = false;
  private readonly bodyTimer: Debounce;
  private unregister: (() => void) | null = null;
  private checks: Promise<unknown> = Promise.resolve();
  private readonly timers: Timers;

  constructor(
    readonly noteId: string,
    private readonly ctx: PaneContext,
    private readonly events: PaneEvents = {},
  ) {
    this.timers = ctx.timers ?? systemTimers;
    this.bodyTimer = new Debounce(this.timers, BODY_DELAY_MS, () => this.commitBody());
  }

  /** In the words of the failed write's own notice, so that the two stand as one. */
  private saveFailed(error: unknown): void {
    this.ctx.toast(shellMsg("ed.saveFailed", { message: errorText(error) }), { error: true });
  }

  private changed(): void {
    this.events.onUpdate?.();
  }

  // ------------------------------------------------------------ opening

  /** Loads the note; answers where the focus should go, or null when the load was stale. */
  async load(intent: FocusIntent, preview = false): Promise<FocusTarget> {
    const { repo, kept } = this.ctx;
    // Taken before anything is awaited; after a kept buffer's flush only a read of its own will do.
    const readFirst = takeReadAhead(repo, this.noteId);
    const earlier = kept.get(this.noteId);
    if (earlier) {
      try {
        await earlier.flush();
        kept.release(this.noteId);
      } catch {
        // It stays kept; its texts win below.
      }
    }
    let item;
    try {
      item = await (earlier === undefined && readFirst !== null ? readFirst : repo.get(this.noteId));
    } catch (error) {
      if (this.closed) return null;
      this.ctx.toast(errorText(error), { error: true });
      return null;
    }
    if (this.closed) return null;
    if (!item || item.type !== "note") {
      this.status = "notFound";
      this.changed();
      return null;
    }
    this.note = item;
    this.title = item.title;
    this.body = item.body;
    this.known = item.updatedAt;
    if (isTrashed(item)) {
      this.status = "trashed";
      this.changed();
      return intent === "body" ? "preview" : null;
    }

    const buffer = new NoteEditBuffer(item, repo, {
      titleDelayMs: TITLE_DELAY_MS,
      timers: this.timers,
      onSaved: (stored) => this.saved(stored),
      onError: (error) => this.ctx.toast(shellMsg("ed.saveFailed", { message: errorText(error) }), { error: true }),
      onRecreated: (note) => this.recreated(note),
    });
    this.buffer = buffer;
    const left = kept.get(this.noteId);
    if (left) {
      kept.release(this.noteId);
      this.takeOver(left, buffer);
    }
    this.unregister = this.ctx.registry.register(async () => {
      this.commitBody();
      await buffer.flush();
    });
    this.status = "editing";
    this.changed();

    if (intent === "body") return "main";
    if (intent === "none") return null;
    if (item.title === "" && item.body === "") return "title";
    return item.body !== "" && !preview ? "body" : null;
  }

  /** A kept buffer's texts and owed changes win over what was loaded. */
  private takeOver(left: NoteEditBuffer, buffer: NoteEditBuffer): void {
    if (left.title !== buffer.title) {
      this.title = left.title;
      buffer.setTitle(left.title);
      void buffer.flushTitle();
    }
    if (left.body !== buffer.body) {
      this.body = left.body;
      void buffer.setBody(left.body);
    }
    const owed = left.unsaved;
    if (owed && (owed.notebookId !== undefined || owed.tagIds !== undefined)) {
      void buffer.update({
        ...(owed.notebookId !== undefined ? { notebookId: owed.notebookId } : {}),
        ...(owed.tagIds !== undefined ? { tagIds: owed.tagIds } : {}),
      });
    }
  }

  private saved(stored: NoteItem): void {
    this.ctx.bump();
    if (this.closed) return;
    if (this.buffer?.matches(stored)) this.known = stored.updatedAt;
    this.note = stored;
    this.changed();
  }

  private recreated(note: NoteItem): void {
    this.ctx.toast(msg("note.deletedElsewhere"));
    if (!this.closed) this.events.onOpen?.(note.id);
  }

  // ------------------------------------------------------------ typing

  attachBody(view: BodyView | null): void {
    this.bodyView = view;
  }

  /** The text editor's document changed: it is written 120 ms after the last change. */
  bodyChanged(): void {
    this.bodyChangedFlag = true;
    this.bodyTimer.restart();
  }

  /** Writes a pending body change now (the editor lost the focus, or something needs it stored). */
  commitBody(): void {
    this.bodyTimer.cancel();
    if (!this.bodyChangedFlag || !this.bodyView) return;
    this.bodyChangedFlag = false;
    const body = this.bodyView.getDoc();
    this.body = body;
    void this.buffer?.setBody(body);
  }

  setTitle(title: string): void {
    if (this.status !== "editing") return;
    this.title = title;
    this.buffer?.setTitle(title);
    this.changed();
  }

  // ------------------------------------------------------------ changes from elsewhere

  /** Called whenever the change counter rose; checks run one at a time. */
  versionChanged(): Promise<ChangeResult> {
    const run = this.checks.then(() => this.check());
    this.checks = run.catch(() => undefined);
    return run;
  }

  private check(): Promise<ChangeResult> {
    const buffer = this.buffer;
    if (!buffer || this.closed) return Promise.resolve("none");
    // Between two writes of the buffer, so the stored note is never one of its
    // own writes half acknowledged.
    return buffer.exclusive(async (): Promise<ChangeResult> => {
      // Most changes are elsewhere or this pane's own writes: a long note is not read again for them.
      if ((await this.ctx.repo.updatedAt(buffer.id)) === this.known) return "none";
      const item = await this.ctx.repo.get(buffer.id);
      if (this.closed) return "none";
      const stored = item && item.type === "note" ? item : null;
      if (stored && stored.updatedAt === this.known) return "none";
      this.commitBody();
      if (!stored || isTrashed(stored)) {
        if (buffer.dirty) return "none";
        this.events.onGone?.();
        return "gone";
      }
      if (buffer.dirty) {
        this.known = stored.updatedAt;
        if (!buffer.matches(stored)) {
          buffer.acknowledge(stored);
          const savedAt = (this.ctx.now ?? Date.now)();
          await this.ctx.repo.store.transact((tx) => tx.addRevision(stored.id, savedAt, stored));
        }
        if (this.note) this.note = withPin(this.note, stored.pinnedAt);
        this.changed();
        return "kept-local";
      }
      this.known = stored.updatedAt;
      this.note = stored;
      buffer.adopt(stored);
      if (this.bodyView && this.bodyView.getDoc() !== stored.body) this.bodyView.setDoc(stored.body);
      this.body = stored.body;
      this.title = stored.title;
      this.changed();
      return "adopt";
    });
  }

  // ------------------------------------------------------------ closing

  async close(): Promise<void> {
    if (this.closed) return;
    this.commitBody();
    this.closed = true;
    this.bodyTimer.cancel();
    this.unregister?.();
    this.unregister = null;
    this.bodyView = null;
    const buffer = this.buffer;
    if (!buffer) return;
    try {
      await buffer.flush();
    } catch (error) {
      if (buffer.hasUnsaved) this.ctx.kept.keep(buffer);
      this.saveFailed(error);
      return;
    }
    try {
      if (await buffer.discardIfEmpty()) this.ctx.bump();
    } catch (error) {
      this.ctx.toast(errorText(error), { error: true });
    }
  }

  // ------------------------------------------------------------ preview

  /** Preview on: the body is stored before the editor is hidden. */
  previewChanged(on: boolean): void {
    if (on) this.commitBody();
  }

  /** A task box clicked in the preview; answers whether the body changed. */
  toggleTask(line: number): boolean {
    if (this.status !== "editing" || !this.buffer) return false;
    this.commitBody();
    const body = toggleChecklist(this.buffer.body, line);
    if (body === this.buffer.body) return false;
    this.bodyView?.setDoc(body);
    void this.buffer.setBody(body);
    this.body = body;
    this.changed();
    return true;
  }

  // ------------------------------------------------------------ toolbar

  setNotebook(notebookId: string | null): void {
    if (this.status !== "editing" || !this.buffer) return;
    // The write's own success bumps; a failure is shown like any other.
    void this.buffer.update({ notebookId });
  }

  async togglePin(): Promise<void> {
    const note = this.note;
    if (this.status !== "editing" || !note) return;
    await this.storedChange(() => this.ctx.repo.setPinned(note.id, note.pinnedAt === undefined));
  }

  async moveToTrash(): Promise<boolean> {
    const buffer = this.buffer;
    if (this.status !== "editing" || !buffer) return false;
    this.commitBody();
    try {
      await buffer.flush();
    } catch (error) {
      this.saveFailed(error);
      return false;
    }
    try {
      await this.ctx.repo.moveToTrash(buffer.id);
    } catch (error) {
      this.ctx.toast(errorText(error), { error: true });
      return false;
    }
    const id = buffer.id;
    this.ctx.bump();
    this.events.onGone?.();
    this.ctx.toast(shellMsg("ed.movedToTrash"), {
      action: {
        label: msg("common.undo"),
        run: () => {
          this.ctx.repo.restore(id).then(
            () => this.ctx.bump(),
            (error: unknown) => this.ctx.toast(errorText(error), { error: true }),
          );
        },
      },
    });
    return true;
  }

  /** The trash banner's Restore. */
  async restoreFromTrash(): Promise<boolean> {
    const note = this.note;
    if (this.status !== "trashed" || !note) return false;
    try {
      await this.ctx.repo.restore(note.id);
    } catch (error) {
      this.ctx.toast(errorText(error), { error: true });
      return false;
    }
    this.ctx.bump();
    this.ctx.toast(msg("trash.restoredNote"));
    this.events.onGone?.();
    return true;
  }

  // ------------------------------------------------------------ tags

  /** Adds the typed name unless it is empty or already there; answers whether it was added. */
  async addTag(shownNames: readonly string[], input: string): Promise<boolean> {
    const name = normaliseTagInput(input);
    if (name === "" || hasTag(shownNames, name)) return false;
    return this.setTags([...shownNames, name]);
  }

  removeTag(shownNames: readonly string[], name: string): Promise<boolean> {
    return this.setTags(withoutTag(shownNames, name));
  }

  private setTags(names: string[]): Promise<boolean> {
    const note = this.note;
    if (this.status !== "editing" || !note) return Promise.resolve(false);
    return this.storedChange(() => this.ctx.repo.setNoteTags(note.id, names));
  }

  /**
   * A change the repository makes outside the buffer; the pane takes the
   * returned note. It waits for the typing before it: a tag added right after
   * a few words is stored after them, never ahead of them.
   */
  private async storedChange(change: () => Promise<NoteItem>): Promise<boolean> {
    let stored: NoteItem;
    try {
      stored = await this.afterEdits(change);
    } catch (error) {
      this.ctx.toast(errorText(error), { error: true });
      return false;
    }
    if (this.closed) return true;
    if (this.buffer) {
      this.buffer.notebookId = stored.notebookId;
      this.buffer.tagIds = [...stored.tagIds];
      // The texts are the buffer's own: this version is no change from elsewhere.
      if (this.buffer.matches(stored)) this.known = stored.updatedAt;
    }
    this.note = stored;
    this.ctx.bump();
    this.changed();
    return true;
  }

  /** Runs a change once the edits made so far are written (or refused). */
  private afterEdits<T>(change: () => Promise<T>): Promise<T> {
    const buffer = this.buffer;
    if (!buffer) return change();
    this.commitBody();
    void buffer.flushTitle();
    return buffer.exclusive(change);
  }
}

function withPin(note: NoteItem, pinnedAt: number | undefined): NoteItem {
  const next: NoteItem = { ...note };
  if (pinnedAt === undefined) delete next.pinnedAt;
  else next.pinnedAt = pinnedAt;
  return next;
}
