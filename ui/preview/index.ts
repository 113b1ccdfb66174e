// The rendered note: Markdown to HTML, and the frame that shows it.
export { type NotePreviewProps, NotePreview, runPreviewAction } from "./NotePreview";
export { type PreviewAction } from "./hitTargets";
export { type PreviewFrameProps, PreviewFrame } from "./PreviewFrame";
export { type ResourceEntry, type ResourceMap, attachmentRefId, isAcceptedTarget, renderNoteHtml } from "./renderNoteHtml";
