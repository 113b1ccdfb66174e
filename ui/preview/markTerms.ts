// The list's search words marked in the rendered note: every text node is
// split around the words the search finds and they are wrapped in <mark>.
// The fragment is parsed inert (a template runs and loads nothing).
import type { TermMatcher } from "../../core/store/search";

export function markTerms(html: string, find: TermMatcher): string {
  const template = document.createElement("template");
  template.innerHTML = html;
  const walker = document.createTreeWalker(template.content, NodeFilter.SHOW_TEXT);
  const nodes: Text[] = [];
  for (let node = walker.nextNode(); node; node = walker.nextNode()) nodes.push(node as Text);
  for (const node of nodes) {
    const text = node.data;
    const matches = find(text);
    if (matches.length === 0) continue;
    const parts = document.createDocumentFragment();
    let at = 0;
    for (const { from, to } of matches) {
      if (from > at) parts.append(text.slice(at, from));
      const mark = document.createElement("mark");
      mark.textContent = text.slice(from, to);
      parts.append(mark);
      at = to;
    }
    if (at < text.length) parts.append(text.slice(at));
    node.replaceWith(parts);
  }
  return template.innerHTML;
}
