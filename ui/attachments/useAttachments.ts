// The attachment actions over the application context, for the shell (the
// menu command, the attach button and drops on the window) and the editor
// (the strip and the preview).
import { useEffect, useRef, useState } from "preact/hooks";
import type { AppContextValue } from "../app";
import type { EditorHandle } from "../editor/NoteEditor";
import { openLayers } from "../kit/layers";
import { lockFlag } from "../lock/lockFlag";
import type { FileEntry } from "../platform/types";
import { type AttachDeps, attachFiles, pickAndAttach } from "./attach";
import { type AttachmentReader, type SaveDeps, saveAttachment } from "./save";

/** Reads attachments; a blob missing here is asked of sync, which does nothing without an account. */
export function attachmentReader(app: AppContextValue): AttachmentReader {
  const { repo } = app.services;
  return {
    get: (id) => repo.get(id),
    getAttachmentData: (id) => repo.getAttachmentData(id),
    ensureBlob: async (blobId) => {
      await app.services.sync?.ensureBlob?.(blobId);
    },
  };
}

export function saveDeps(app: AppContextValue): SaveDeps {
  return {
    ...attachmentReader(app),
    saveFile: (name, bytes) => app.services.platform.files.save(name, bytes),
    toast: (text, options) => void app.toast(text, options),
  };
}

export function saveAttachmentOf(app: AppContextValue, id: string): Promise<void> {
  return saveAttachment(id, saveDeps(app));
}

export interface AttachTarget {
  /** Inserts a text as its own block into the note open in the editor; null when none is open. */
  insertIntoOpenNote: ((text: string) => void) | null;
  /** Switches to All notes and opens a note made for attachments. */
  showNewNote(id: string): void;
}

/** Into the note open in the editor when it can take text, else into a new note shown by `showNewNote`. */
export function attachTargetFor(handle: EditorHandle | null, showNewNote: (id: string) => void): AttachTarget {
  return {
    insertIntoOpenNote: handle?.canInsert() ? (text) => handle.insertBlock(text) : null,
    showNewNote,
  };
}

export function attachDeps(app: AppContextValue, target: AttachTarget): AttachDeps {
  const { repo, platform } = app.services;
  return {
    readPicked: (token) => platform.files.read(token),
    addAttachment: (bytes, mime, filename) => repo.addAttachment(bytes, mime, filename),
    insertIntoOpenNote: target.insertIntoOpenNote,
    createNote: (body) => repo.createNote({ body }),
    showNewNote: (id) => target.showNewNote(id),
    // Reaches sync's local-change hook as every other change does.
    bump: () => app.bump(),
    toast: (text, options) => void app.toast(text, options),
  };
}

export function attachFilesTo(app: AppContextValue, target: AttachTarget, files: readonly FileEntry[]): Promise<void> {
  return attachFiles(files, attachDeps(app, target));
}

export function pickAndAttachTo(app: AppContextValue, target: AttachTarget): Promise<void> {
  return pickAndAttach({ ...attachDeps(app, target), pickFiles: () => app.services.platform.files.pick() });
}

export interface FileDropOptions {
  /** Where the files go at the moment of the drop. */
  target: () => AttachTarget;
  /** The application is locked: drops and the overlay are ignored. The page's lock flag unless given. */
  locked?: () => boolean;
}

/**
 * Listens to the host's drag and drop events; answers whether the drop
 * overlay shows. While a dialog of the interface is open, or the application
 * is locked, files dragged over the window or dropped on it are ignored.
 */
export function useFileDrops(app: AppContextValue, options: FileDropOptions): boolean {
  const [dragging, setDragging] = useState(false);
  const latest = useRef({ app, options });
  latest.current = { app, options };
  const { platform } = app.services;
  useEffect(() => {
    const blocked = () => openLayers() > 0 || (latest.current.options.locked ?? (() => lockFlag.locked))();
    const stopState = platform.files.onDragState((on) => {
      // A drag that ends always hides the overlay, whatever opened meanwhile.
      setDragging(on && !blocked());
    });
    const stopDrop = platform.files.onDrop((files) => {
      setDragging(false);
      if (blocked() || files.length === 0) return;
      const { app: current, options: now } = latest.current;
      void attachFilesTo(current, now.target(), files);
    });
    return () => {
      stopState();
      stopDrop();
    };
  }, [platform]);
  return dragging;
}
