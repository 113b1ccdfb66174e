// What a file becomes once attached: its MIME type, the text that refers to
// it from a note body, and which attachments a body refers to.
import { DEFAULT_MIME } from "../../core/store/item";

export { MAX_ATTACHMENT_BYTES } from "../../core/store/notesRepo";

/** Images larger than this are shown as file chips, never read for the preview. */
export const MAX_INLINE_IMAGE_BYTES = 15_728_640;

const MIME_BY_EXTENSION: Readonly<Record<string, string>> = {
  png: "image/png",
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  gif: "image/gif",
  webp: "image/webp",
  bmp: "image/bmp",
  avif: "image/avif",
  pdf: "application/pdf",
  txt: "text/plain",
  md: "text/markdown",
  csv: "text/csv",
  json: "application/json",
  zip: "application/zip",
  mp3: "audio/mpeg",
  m4a: "audio/mp4",
  mp4: "video/mp4",
  mov: "video/quicktime",
};

export function mimeForName(name: string): string {
  const dot = name.lastIndexOf(".");
  if (dot < 0) return DEFAULT_MIME;
  const extension = name.slice(dot + 1).toLowerCase();
  return Object.hasOwn(MIME_BY_EXTENSION, extension) ? MIME_BY_EXTENSION[extension]! : DEFAULT_MIME;
}

export function isImageMime(mime: string): boolean {
  return mime.startsWith("image/");
}

/** The Markdown that refers to an attachment: an image for images, else a link. */
export function referenceText(name: string, id: string, mime: string): string {
  const label = (name === "" ? "file" : name).replace(/[[\]\\]/g, (c) => `\\${c}`);
  return `${isImageMime(mime) ? "!" : ""}[${label}](:/${id})`;
}

const REFERENCED_ID = /:\/([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})/g;

/** The distinct ids a body refers to with ":/", in the order they first appear. */
export function referencedIds(body: string): string[] {
  const seen = new Set<string>();
  for (const match of body.matchAll(REFERENCED_ID)) seen.add(match[1]!);
  return [...seen];
}
