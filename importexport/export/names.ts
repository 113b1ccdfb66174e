// File and folder names of the export: safe on every common file system and
// unique within their folder regardless of letter case.

const UNSAFE = /[/\\:*?"<>|\u0000-\u001f\u007f]/g;
const MAX_NAME = 100;

export function sanitiseName(name: string): string {
  let out = name.replace(UNSAFE, "_").trim().replace(/[. ]+$/, "");
  if (out.length > MAX_NAME) {
    let cut = MAX_NAME;
    const last = out.charCodeAt(cut - 1);
    if (last >= 0xd800 && last <= 0xdbff) cut--;
    out = out.slice(0, cut).trim();
  }
  return out === "" ? "Untitled" : out;
}

/** The names taken in one folder; the next number to try is kept per base name and extension. */
export class FolderNames {
  private readonly used = new Set<string>();
  private readonly next = new Map<string, number>();

  constructor(reserved: readonly string[] = []) {
    for (const name of reserved) this.used.add(name.toLowerCase());
  }

  take(base: string, ext = ""): string {
    const key = `${base}\u0000${ext}`.toLowerCase();
    let n = this.next.get(key) ?? 1;
    for (;;) {
      const name = n === 1 ? `${base}${ext}` : `${base} (${n})${ext}`;
      n++;
      if (!this.used.has(name.toLowerCase())) {
        this.used.add(name.toLowerCase());
        this.next.set(key, n);
        return name;
      }
    }
  }
}

/** A file name split at its last "." unless that is its first character. */
export function splitExtension(name: string): { base: string; ext: string } {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? { base: name.slice(0, dot), ext: name.slice(dot) } : { base: name, ext: "" };
}
