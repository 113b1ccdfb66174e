// A note's earlier versions: the revisions kept on this device and, with a
// cloud account, the service's own history, merged into one list newest
// first; and putting one of them back as a new edit.
import { type Item, type NoteItem, isTrashed } from "../../core/store/item";
import type { NotesRepo } from "../../core/store/notesRepo";
import type { KeySet } from "../../core/keys/keySet";
import type { CloudAuthClient, RemoteVersion } from "../../core/sync/authClient";
import type { Revision } from "../../core/store/types";
import type { AccountManager } from "../../core/account/manager";

export type VersionSource = "local" | "cloud";

export interface VersionEntry {
  /** The version's own `updatedAt`. */
  at: number;
  title: string;
  body: string;
  source: VersionSource;
}

/** The service's versions of one item, when an account is signed in. */
export interface RemoteHistory {
  listRemote(itemId: string): Promise<RemoteVersion[]>;
}

/** Where versions beyond this device's come from: a cloud account, a Dropbox account (none), or no account. */
export type HistorySource = RemoteHistory | "dropbox" | null;

/** The cloud account's history through its client, opened with the account's keys. */
export function cloudHistory(client: Pick<CloudAuthClient, "getHistory">, keys: KeySet): RemoteHistory {
  return { listRemote: (itemId) => client.getHistory(itemId, keys) };
}

/** The history source of whichever account is signed in at the moment it is asked. */
export function accountHistory(account: Pick<AccountManager, "state" | "remoteHistory">): () => HistorySource {
  return () => {
    const { kind } = account.state;
    if (kind === "dropbox") return "dropbox";
    if (kind !== "cloud") return null;
    return { listRemote: async (itemId) => (await account.remoteHistory(itemId)) ?? [] };
  };
}

export interface LoadedHistory {
  note: NoteItem;
  entries: VersionEntry[];
  /** Why the service's versions are missing; null when they loaded or there are none to ask for. */
  remoteError: unknown;
  dropbox: boolean;
}

export type HistoryLoad = { status: "loaded"; history: LoadedHistory } | { status: "failed"; text: string };

export interface HistoryTexts {
  /** `hist.saveFirst` with the first failure's message. */
  saveFirst(message: string): string;
  /** `note.notFound`. */
  notFound(): string;
  /** `hist.loadFailed`, ": " and the message. */
  loadFailed(message: string): string;
}

export interface HistoryDeps {
  flushAll(): Promise<void>;
  repo: Pick<NotesRepo, "get" | "listRevisions">;
  source: HistorySource;
  texts: HistoryTexts;
  /** The first edit's own failure out of a failed flush. */
  flushMessage(failure: unknown): string;
}

function isLiveNote(item: Item | null | undefined): item is NoteItem {
  return !!item && item.type === "note" && !item.deleted && !isTrashed(item);
}

/**
 * Local revisions first, then the service's live note versions; a version that
 * reads exactly as the current note or as one already taken is left out.
 */
export function mergeVersions(current: Pick<NoteItem, "title" | "body">, revisions: readonly Revision[], remote: readonly RemoteVersion[]): VersionEntry[] {
  const seen = new Set<string>([JSON.stringify([current.title, current.body])]);
  const entries: VersionEntry[] = [];
  const take = (note: NoteItem, source: VersionSource) => {
    const key = JSON.stringify([note.title, note.body]);
    if (seen.has(key)) return;
    seen.add(key);
    entries.push({ at: note.updatedAt, title: note.title, body: note.body, source });
  };
  for (const revision of revisions) take(revision.note, "local");
  for (const version of remote) {
    const item = version.item;
    if (item.type === "note" && !item.deleted) take(item as NoteItem, "cloud");
  }
  // Stable: of two at the same moment, the one taken first stays first.
  return entries.sort((a, b) => b.at - a.at);
}

export async function loadHistory(deps: HistoryDeps, noteId: string): Promise<HistoryLoad> {
  try {
    await deps.flushAll();
  } catch (failure) {
    return { status: "failed", text: deps.texts.saveFirst(deps.flushMessage(failure)) };
  }
  try {
    const note = await deps.repo.get(noteId);
    if (!isLiveNote(note)) return { status: "failed", text: deps.texts.notFound() };
    const source = deps.source;
    const remoteAsk =
      source !== null && source !== "dropbox"
        ? source.listRemote(noteId).then(
            (versions) => ({ versions, error: null as unknown }),
            (error: unknown) => ({ versions: [] as RemoteVersion[], error: error ?? new Error("history failed") }),
          )
        : Promise.resolve({ versions: [] as RemoteVersion[], error: null as unknown });
    const [revisions, remote] = await Promise.all([deps.repo.listRevisions(noteId), remoteAsk]);
    return {
      status: "loaded",
      history: {
        note,
        entries: mergeVersions(note, revisions, remote.versions),
        remoteError: remote.error,
        dropbox: source === "dropbox",
      },
    };
  } catch (failure) {
    return { status: "failed", text: deps.texts.loadFailed(failure instanceof Error ? failure.message : String(failure)) };
  }
}

export type RestoreOutcome = { status: "restored"; note: NoteItem } | { status: "failed"; message: string };

export interface RestoreDeps {
  flushAll(): Promise<void>;
  repo: Pick<NotesRepo, "restoreNoteVersion">;
  flushMessage(failure: unknown): string;
}

/** Writes pending edits, then the version's title and text as a new edit (the current one kept as a revision). */
export async function restoreVersion(deps: RestoreDeps, noteId: string, entry: Pick<VersionEntry, "title" | "body">): Promise<RestoreOutcome> {
  try {
    await deps.flushAll();
  } catch (failure) {
    return { status: "failed", message: deps.flushMessage(failure) };
  }
  try {
    return { status: "restored", note: await deps.repo.restoreNoteVersion(noteId, entry.title, entry.body) };
  } catch (failure) {
    return { status: "failed", message: failure instanceof Error ? failure.message : String(failure) };
  }
}

/** The list's snippet: the title, or the text when it has none, on one line, at most 80 characters. */
export function versionSnippet(entry: Pick<VersionEntry, "title" | "body">): string {
  const text = (entry.title.trim() !== "" ? entry.title : entry.body).replace(/\s+/g, " ").trim();
  const chars = [...text];
  return chars.length > 80 ? chars.slice(0, 80).join("") : text;
}
