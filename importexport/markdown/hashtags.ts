import { normaliseTag } from "./frontMatter";

// Characters that end a hashtag.
const STOP = new Set(Array.from("#.,;:!?'\"()[]{}<>\\|*~^=+@&%$`"));

function isSpace(c: string): boolean {
  return c === " " || c === "\t" || c === "\n" || c === "\r" || c === "\f" || c === "\v" || /\s/.test(c);
}

/** The inline hashtags of a body already blanked for the search, in order. */
export function findHashtags(text: string): string[] {
  const tags: string[] = [];
  for (let i = text.indexOf("#"); i >= 0; i = text.indexOf("#", i + 1)) {
    const before = i === 0 ? " " : (text[i - 1] as string);
    if (!(isSpace(before) || before === "(")) continue;
    let j = i + 1;
    while (j < text.length && !STOP.has(text[j] as string) && !isSpace(text[j] as string)) j++;
    if (j === i + 1) continue;
    const name = normaliseTag(text.slice(i + 1, j));
    if (name !== "" && /[^\d/]/.test(name)) tags.push(name);
    i = j - 1;
  }
  return tags;
}
