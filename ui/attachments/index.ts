// Attachments in notes: what the shell wires to the menu, the attach button
// and drops on the window, and what the editor shows of them.
export { type AttachDeps, attachFiles, attachmentFailureText, pickAndAttach } from "./attach";
export { AttachmentStrip } from "./AttachmentStrip";
export { MAX_ATTACHMENT_BYTES, MAX_INLINE_IMAGE_BYTES, mimeForName, referenceText, referencedIds } from "./rules";
export { type AttachmentReader, previewResources, readAttachment, saveAttachment } from "./save";
export {
  type AttachTarget,
  type FileDropOptions,
  attachFilesTo,
  attachTargetFor,
  attachmentReader,
  pickAndAttachTo,
  saveAttachmentOf,
  useFileDrops,
} from "./useAttachments";
