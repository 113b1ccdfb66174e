// Saving an attachment through the system's save dialog, and the images a
// rendered note shows inline. Both fetch a blob that is not on this device
// yet once, through sync, before they give up on it.
import { toBase64 } from "../../core/keys/keySet";
import type { Item } from "../../core/store/item";
import type { AttachmentData } from "../../core/store/notesRepo";
import { msg, shellMsg } from "../i18n";
import type { ResourceEntry, ResourceMap } from "../preview/renderNoteHtml";
import { attachmentFailureText } from "./attach";
import { MAX_INLINE_IMAGE_BYTES, isImageMime, referencedIds } from "./rules";

export interface AttachmentReader {
  get(id: string): Promise<Item | null>;
  getAttachmentData(id: string): Promise<AttachmentData | null>;
  /** Downloads a blob missing on this device; does nothing without sync. */
  ensureBlob(blobId: string): Promise<void>;
}

/** The item and its bytes, fetching the blob once when it is not here. */
export async function readAttachment(reader: AttachmentReader, id: string): Promise<AttachmentData | null> {
  const first = await reader.getAttachmentData(id);
  if (!first || first.data !== null) return first;
  await reader.ensureBlob(first.resource.blobId);
  return reader.getAttachmentData(id);
}

export interface SaveDeps extends AttachmentReader {
  saveFile(name: string, bytes: Uint8Array): Promise<boolean>;
  toast(text: string, options?: { error?: boolean }): void;
}

export async function saveAttachment(id: string, deps: SaveDeps): Promise<void> {
  try {
    const found = await readAttachment(deps, id);
    if (!found) {
      deps.toast(msg("attach.notFound"), { error: true });
      return;
    }
    if (found.data === null) {
      deps.toast(msg("attach.notDownloaded"), { error: true });
      return;
    }
    const saved = await deps.saveFile(found.resource.filename || "file", found.data);
    if (saved) deps.toast(shellMsg("ed.saved"));
  } catch (failure) {
    deps.toast(attachmentFailureText(failure), { error: true });
  }
}

/** What the preview needs of each attachment a body refers to; images small enough come as data URIs. */
export async function previewResources(body: string, reader: AttachmentReader): Promise<ResourceMap> {
  const map = new Map<string, ResourceEntry>();
  for (const id of referencedIds(body)) {
    let resource: Item | null;
    try {
      resource = await reader.get(id);
    } catch {
      continue;
    }
    // Ids of notes are links to them, not attachments.
    if (!resource || resource.type !== "resource") continue;
    const entry: ResourceEntry = { filename: resource.filename, mime: resource.mime };
    if (isImageMime(resource.mime) && resource.size <= MAX_INLINE_IMAGE_BYTES) {
      try {
        const data = (await readAttachment(reader, id))?.data;
        if (data) entry.dataUri = `data:${resource.mime};base64,${toBase64(data)}`;
      } catch {
        // An image that cannot be opened is shown as a file chip.
      }
    }
    map.set(id, entry);
  }
  return map;
}
