// The text form of one exported Joplin item: title, an empty line, the body,
// and at the end a block of "name: value" properties.

export interface JoplinItem {
  title: string;
  body: string;
  props: Map<string, string>;
}

const PROPERTY = /^([a-z_]+):(?: (.*))?$/;

export function parseItem(text: string): JoplinItem {
  const lines = text.replace(/\r\n/g, "\n").split("\n");
  let end = lines.length;
  while (end > 0 && lines[end - 1] === "") end--;
  let start = end;
  while (start > 0 && PROPERTY.test(lines[start - 1] as string)) start--;
  const props = new Map<string, string>();
  for (let i = start; i < end; i++) {
    const line = lines[i] as string;
    const colon = line.indexOf(":");
    const raw = line.slice(colon + 1);
    props.set(line.slice(0, colon), raw.startsWith(" ") ? raw.slice(1) : raw);
  }
  let contentEnd = start;
  if (contentEnd > 0 && lines[contentEnd - 1] === "") contentEnd--;
  const content = lines.slice(0, contentEnd);
  return { title: content[0] ?? "", body: content.slice(2).join("\n"), props };
}
