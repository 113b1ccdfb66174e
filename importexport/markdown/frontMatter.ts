// The small YAML subset notes carry at the top: title, tags, created and
// updated. Anything that does not look like front matter stays body text.
import { readTime } from "../values";

export interface FrontMatter {
  title?: string;
  tags: string[];
  created?: number;
  updated?: number;
}

export interface SplitNote {
  front: FrontMatter;
  body: string;
}

const FIELD = /^([A-Za-z_][A-Za-z0-9_-]*)\s*:(.*)$/;
const LIST_ITEM = /^\s*-\s(.*)$/;

function isFence(line: string, marks: readonly string[]): boolean {
  const trimmed = line.replace(/[ \t]+$/, "");
  return marks.includes(trimmed);
}

/** One scalar: JSON double quotes, YAML single quotes, or plain text without a trailing comment. */
export function readScalar(raw: string): string {
  const value = raw.trim();
  if (value.length >= 2 && value.startsWith('"') && value.endsWith('"')) {
    try {
      const parsed: unknown = JSON.parse(value);
      if (typeof parsed === "string") return parsed;
    } catch {
      // not JSON: fall through to the text between the quotes
    }
    return value.slice(1, -1);
  }
  if (value.length >= 2 && value.startsWith("'") && value.endsWith("'")) {
    return value.slice(1, -1).replace(/''/g, "'");
  }
  return value.replace(/\s#.*$/, "").trim();
}

/** Splits a flow list at commas outside quotes. */
function splitFlow(inner: string): string[] {
  const parts: string[] = [];
  let quote: string | null = null;
  let start = 0;
  for (let i = 0; i < inner.length; i++) {
    const c = inner[i];
    if (quote) {
      if (c === quote) quote = null;
    } else if (c === '"' || c === "'") {
      quote = c;
    } else if (c === ",") {
      parts.push(inner.slice(start, i));
      start = i + 1;
    }
  }
  parts.push(inner.slice(start));
  return parts.map((p) => p.trim()).filter((p) => p !== "");
}

/** A tag as written in front matter or after "#": trimmed, without leading "#" or trailing "/". */
export function normaliseTag(raw: string): string {
  return raw.trim().replace(/^#+/, "").replace(/\/+$/, "").trim();
}

interface Field {
  value: string;
  items: string[] | null;
}

function tagsOf(field: Field): string[] {
  let raw: string[];
  if (field.items) raw = field.items.map(readScalar);
  else if (field.value.startsWith("[") && field.value.endsWith("]")) raw = splitFlow(field.value.slice(1, -1)).map(readScalar);
  else if (field.value.includes(",")) raw = field.value.split(",").map(readScalar);
  else raw = readScalar(field.value).split(/\s+/);
  return raw.map(normaliseTag).filter((t) => t !== "");
}

function scalarOf(field: Field): string {
  if (field.items) return field.items.length > 0 ? readScalar(field.items[0] as string) : "";
  return readScalar(field.value);
}

/** Splits front matter off the text; the whole text is body when there is none. */
export function splitFrontMatter(text: string): SplitNote {
  const none: SplitNote = { front: { tags: [] }, body: text };
  if (!text.startsWith("---")) return none;
  const firstBreak = text.indexOf("\n");
  if (firstBreak < 0) return none;
  if (!isFence(text.slice(0, firstBreak).replace(/\r$/, ""), ["---"])) return none;
  // Find the closing line without splitting the whole (possibly huge) text.
  let pos = firstBreak + 1;
  const lines: string[] = [];
  let closeEnd = -1;
  while (pos <= text.length) {
    let next = text.indexOf("\n", pos);
    if (next < 0) next = text.length;
    const line = text.slice(pos, next).replace(/\r$/, "");
    if (isFence(line, ["---", "..."])) {
      closeEnd = next;
      break;
    }
    lines.push(line);
    if (next >= text.length) break;
    pos = next + 1;
  }
  if (closeEnd < 0) return none;
  const fields = new Map<string, Field>();
  let any = false;
  for (let i = 0; i < lines.length; i++) {
    const m = FIELD.exec(lines[i] as string);
    if (!m) continue;
    any = true;
    const name = (m[1] as string).toLowerCase();
    const value = (m[2] as string).trim();
    let items: string[] | null = null;
    if (value === "") {
      items = [];
      while (i + 1 < lines.length) {
        const item = LIST_ITEM.exec(lines[i + 1] as string);
        if (!item) break;
        items.push((item[1] as string).trim());
        i++;
      }
      if (items.length === 0) items = null;
    }
    if (!fields.has(name)) fields.set(name, { value, items });
  }
  if (!any) return none;
  const front: FrontMatter = { tags: [] };
  const title = fields.get("title");
  if (title) {
    const t = scalarOf(title);
    if (t !== "") front.title = t;
  }
  const tags = fields.get("tags") ?? fields.get("tag");
  if (tags) front.tags = tagsOf(tags);
  const created = fields.get("created");
  if (created) front.created = readTime(scalarOf(created));
  const updated = fields.get("updated");
  if (updated) front.updated = readTime(scalarOf(updated));
  if (front.created === undefined) delete front.created;
  if (front.updated === undefined) delete front.updated;
  let bodyStart = closeEnd;
  while (bodyStart < text.length && (text[bodyStart] === "\n" || text[bodyStart] === "\r")) bodyStart++;
  return { front, body: text.slice(bodyStart) };
}
