// Attaching picked or dropped files: each is read once through its token,
// sealed into the blob store as a new attachment, and referred to from the
// open note, or from a new note when none is open. Every file fails on its
// own; the others of the batch are still attached.
import { AttachmentTooLargeError } from "../../core/errors";
import type { NoteItem, ResourceItem } from "../../core/store/item";
import { failureMessage } from "../kit/dialogs";
import { formatSize, msg, shellMsg } from "../i18n";
import type { FileEntry } from "../platform/types";
import { MAX_ATTACHMENT_BYTES, mimeForName, referenceText } from "./rules";

export interface AttachDeps {
  readPicked(token: string): Promise<Uint8Array>;
  addAttachment(bytes: Uint8Array, mime: string, filename: string): Promise<ResourceItem>;
  /** Puts a reference on a line of its own in the note open in the editor; null when no note is open. */
  insertIntoOpenNote: ((text: string) => void) | null;
  createNote(body: string): Promise<NoteItem>;
  /** Shows a note just made for the attachments: All notes, with the note open. */
  showNewNote(id: string): void;
  bump(): void;
  toast(text: string, options?: { error?: boolean }): void;
}

const tooBigText = (name: string) => shellMsg("ed.tooBig", { name, size: formatSize(MAX_ATTACHMENT_BYTES) });

/** The user's text for a failure: the size error in words, anything else by its message. */
export function attachmentFailureText(failure: unknown): string {
  if (failure instanceof AttachmentTooLargeError) return msg("err.fileTooLarge", { size: formatSize(failure.maxBytes) });
  return failureMessage(failure);
}

export async function attachFiles(files: readonly FileEntry[], deps: AttachDeps): Promise<void> {
  const references: string[] = [];
  for (const file of files) {
    if (file.size > MAX_ATTACHMENT_BYTES) {
      // Read anyway, so that the host lets go of the file.
      await deps.readPicked(file.token).catch(() => undefined);
      deps.toast(tooBigText(file.name), { error: true });
      continue;
    }
    try {
      const bytes = await deps.readPicked(file.token);
      const mime = mimeForName(file.name);
      const resource = await deps.addAttachment(bytes, mime, file.name);
      references.push(referenceText(file.name, resource.id, mime));
    } catch (failure) {
      // The host refuses files over its own limit with this text.
      if (failure === "too_large" || (failure instanceof Error && failure.message === "too_large")) {
        deps.toast(tooBigText(file.name), { error: true });
      } else {
        deps.toast(`${shellMsg("ed.attachError", { name: file.name })}: ${attachmentFailureText(failure)}`, { error: true });
      }
    }
  }
  if (references.length === 0) return;

  try {
    const insert = deps.insertIntoOpenNote;
    if (insert) {
      for (const reference of references) insert(reference);
    } else {
      const note = await deps.createNote(references.join("\n\n"));
      deps.showNewNote(note.id);
    }
    deps.bump();
    deps.toast(shellMsg("ed.attached", { name: files.map((file) => file.name).join(", ") }));
  } catch (failure) {
    deps.toast(failureMessage(failure), { error: true });
  }
}

export interface PickDeps extends AttachDeps {
  pickFiles(): Promise<FileEntry[]>;
}

export async function pickAndAttach(deps: PickDeps): Promise<void> {
  let files: FileEntry[];
  try {
    files = await deps.pickFiles();
  } catch (failure) {
    deps.toast(failureMessage(failure), { error: true });
    return;
  }
  if (files.length > 0) await attachFiles(files, deps);
}
