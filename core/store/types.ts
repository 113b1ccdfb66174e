import type { Item, NoteItem } from "./item";

export type Row = Record<string, unknown>;

/** One SQL statement with its values for ?1, ?2, … */
export interface Statement {
  sql: string;
  params: unknown[];
}

/** One SQL statement per call, values bound to ?1, ?2, …; answers the rows. */
export interface SqlDriver {
  execute(sql: string, params?: unknown[]): Promise<Row[]>;
  /**
   * Several statements in one call, run in order, answering each one's rows;
   * the first failure rejects with its error, the statements before it done.
   * A driver without it gets the statements one call each.
   */
  executeBatch?(statements: Statement[]): Promise<Row[][]>;
}

/** What the sync engine keeps about a local change; the store never looks inside. */
export interface PendingChange {
  changeId: string | null;
  sent: Item[];
}

export interface ItemEntry<T extends Item = Item> {
  current: T;
  base: { rev: number; item: T } | null;
  pending: PendingChange | null;
}

export interface NoteSummary {
  id: string;
  notebookId: string | null;
  title: string;
  /** The first 200 characters of the stored body. */
  preview: string;
  tagIds: string[];
  createdAt: number;
  updatedAt: number;
  pinnedAt: number | null;
  trashedAt: number | null;
}

/**
 * What orders a note in a list, without what only its row shows: the
 * preview comes only when the title is blank (a list then takes its title
 * from the body), else it is empty.
 */
export type NoteKey = Pick<NoteSummary, "id" | "title" | "preview" | "createdAt" | "updatedAt" | "pinnedAt">;

/** A key with its row number, which settles the order of notes changed at the same moment. */
export type RowKey = NoteKey & { rid: number };

/** A list's keys as they stood at a change number. */
export interface KeysAt {
  /** The change number of the list rows when they were read. */
  seq: number;
  keys: RowKey[];
}

/** What became of a list's rows since a change number. */
export interface KeyChanges {
  /** The change number now; below the one asked about when the changes cannot be told. */
  seq: number;
  /** Each row changed since, once: its key and summary when the list now holds it, else null. */
  changed: { rid: number; key: RowKey | null; summary: NoteSummary | null }[];
}

export interface SearchHit {
  note: NoteSummary;
  /** Body text around the matches, each match between U+0001 and U+0002. */
  snippet: string;
}

export interface ListNotesOptions {
  /** Absent: any notebook; null: notes in no notebook. */
  notebookId?: string | null;
  tagId?: string;
  includeTrashed?: boolean;
  limit?: number;
}

export interface SearchScope {
  /** Absent: any notebook; null: notes in no notebook. */
  notebookId?: string | null;
  tagId?: string;
}

export interface Counts {
  /** Live notes outside the trash. */
  total: number;
  byNotebook: Map<string, number>;
  byTag: Map<string, number>;
  /** Live notes and notebooks in the trash. */
  trash: number;
}

export interface Revision {
  noteId: string;
  savedAt: number;
  note: NoteItem;
}
