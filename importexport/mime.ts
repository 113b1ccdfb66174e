// MIME types of imported files, by the lower-cased text after the last "."
// of the file name.

const TABLE: ReadonlyArray<readonly [string, string]> = [
  ["png", "image/png"],
  ["jpg", "image/jpeg"],
  ["jpeg", "image/jpeg"],
  ["gif", "image/gif"],
  ["webp", "image/webp"],
  ["svg", "image/svg+xml"],
  ["bmp", "image/bmp"],
  ["heic", "image/heic"],
  ["tif", "image/tiff"],
  ["tiff", "image/tiff"],
  ["pdf", "application/pdf"],
  ["txt", "text/plain"],
  ["md", "text/markdown"],
  ["html", "text/html"],
  ["csv", "text/csv"],
  ["json", "application/json"],
  ["zip", "application/zip"],
  ["mp3", "audio/mpeg"],
  ["m4a", "audio/mp4"],
  ["wav", "audio/wav"],
  ["ogg", "audio/ogg"],
  ["mp4", "video/mp4"],
  ["mov", "video/quicktime"],
  ["webm", "video/webm"],
  ["doc", "application/msword"],
  ["docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"],
  ["xls", "application/vnd.ms-excel"],
  ["xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"],
  ["ppt", "application/vnd.ms-powerpoint"],
  ["pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"],
];

const BY_EXTENSION = new Map<string, string>(TABLE);
const EXTENSION_FOR: Map<string, string> = (() => {
  const map = new Map<string, string>();
  for (const [ext, mime] of TABLE) if (!map.has(mime)) map.set(mime, ext);
  map.set("image/jpeg", "jpg");
  map.set("image/tiff", "tiff");
  return map;
})();

export const OCTET_STREAM = "application/octet-stream";

/** The lower-cased extension of a file name; null without one, or with only a leading ".". */
export function extensionOf(name: string): string | null {
  const slash = Math.max(name.lastIndexOf("/"), name.lastIndexOf("\\"));
  const base = name.slice(slash + 1);
  const dot = base.lastIndexOf(".");
  if (dot <= 0 || dot === base.length - 1) return null;
  return base.slice(dot + 1).toLowerCase();
}

/** Whether the extension is one of the table's. */
export function hasKnownMime(name: string): boolean {
  const ext = extensionOf(name);
  return ext !== null && BY_EXTENSION.has(ext);
}

export function mimeForName(name: string): string {
  const ext = extensionOf(name);
  return (ext !== null && BY_EXTENSION.get(ext)) || OCTET_STREAM;
}

export function extensionForMime(mime: string): string | null {
  return EXTENSION_FOR.get(mime.trim().toLowerCase()) ?? null;
}
