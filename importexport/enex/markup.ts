// A forgiving reader for Evernote's note markup, an HTML dialect that is
// often not well-formed. It never fails: stray closing tags are ignored, a
// lone "<" is text, and nesting deeper than MAX_DEPTH adds no levels, so
// hostile input cannot make the tree (or its conversion) run deep.
import { decodeEntities } from "../values";

export interface MarkupText {
  kind: "text";
  text: string;
}

export interface MarkupElement {
  kind: "element";
  name: string;
  attrs: Map<string, string>;
  children: MarkupNode[];
}

export type MarkupNode = MarkupText | MarkupElement;

export const MAX_DEPTH = 200;

const EMPTY = new Set(["br", "hr", "img", "en-media", "en-todo", "input", "col", "meta", "link"]);
function isNameStart(c: number): boolean {
  return (c >= 65 && c <= 90) || (c >= 97 && c <= 122);
}
const ATTR = /([^\s"'>/=]+)(?:\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'>]+)))?/g;

// Shared by every element without attributes; nothing writes to it.
const NO_ATTRS: Map<string, string> = new Map();

function element(name: string, attrs = NO_ATTRS): MarkupElement {
  return { kind: "element", name, attrs, children: [] };
}

function parseAttrs(text: string): Map<string, string> {
  if (text.trim() === "") return NO_ATTRS;
  const attrs = new Map<string, string>();
  for (const m of text.matchAll(ATTR)) {
    const name = (m[1] as string).toLowerCase();
    const value = m[2] ?? m[3] ?? m[4] ?? "";
    if (!attrs.has(name)) attrs.set(name, decodeEntities(value));
  }
  return attrs;
}

/**
 * The end of a start tag: the next ">" outside quotes, else simply the next
 * ">". `noMore` remembers, per quote character, from where on there is none,
 * so tags with unbalanced quotes cannot make the scan quadratic.
 */
function tagEnd(text: string, from: number, noMore: Map<string, number>): number {
  let i = from;
  for (;;) {
    const gt = text.indexOf(">", i);
    if (gt < 0) return -1;
    let quoteAt = -1;
    for (let k = i; k < gt; k++) {
      const c = text[k];
      if (c === '"' || c === "'") {
        quoteAt = k;
        break;
      }
    }
    if (quoteAt < 0) return gt;
    const quote = text[quoteAt] as string;
    const known = noMore.get(quote);
    const close = known !== undefined && quoteAt >= known ? -1 : text.indexOf(quote, quoteAt + 1);
    if (close < 0) {
      noMore.set(quote, Math.min(known ?? quoteAt, quoteAt));
      return text.indexOf(">", from);
    }
    i = close + 1;
  }
}

export function parseMarkup(text: string): MarkupElement {
  const root = element("#root");
  const stack: MarkupElement[] = [root];
  let pending = "";
  const top = () => stack[stack.length - 1] as MarkupElement;
  const flush = () => {
    if (pending !== "") top().children.push({ kind: "text", text: decodeEntities(pending) });
    pending = "";
  };
  const rawText = (t: string) => {
    flush();
    if (t !== "") top().children.push({ kind: "text", text: t });
  };

  const noMoreQuotes = new Map<string, number>();
  let i = 0;
  while (i < text.length) {
    const lt = text.indexOf("<", i);
    if (lt < 0) {
      pending += text.slice(i);
      break;
    }
    pending += text.slice(i, lt);
    const next = text[lt + 1] ?? "";
    if (next === "!" && text.startsWith("<!--", lt)) {
      const end = text.indexOf("-->", lt + 4);
      i = end < 0 ? text.length : end + 3;
      continue;
    }
    if (next === "!" && text.startsWith("<![CDATA[", lt)) {
      const end = text.indexOf("]]>", lt + 9);
      rawText(text.slice(lt + 9, end < 0 ? text.length : end));
      i = end < 0 ? text.length : end + 3;
      continue;
    }
    if (next === "!" || next === "?") {
      const end = text.indexOf(">", lt + 2);
      i = end < 0 ? text.length : end + 1;
      continue;
    }
    if (next === "/" && isNameStart(text.charCodeAt(lt + 2))) {
      const end = text.indexOf(">", lt + 2);
      if (end < 0) {
        pending += text.slice(lt);
        break;
      }
      const name = text.slice(lt + 2, end).trim().split(/\s/)[0]!.toLowerCase();
      let at = stack.length - 1;
      while (at > 0 && (stack[at] as MarkupElement).name !== name) at--;
      if (at > 0) {
        flush();
        stack.length = at;
      }
      i = end + 1;
      continue;
    }
    if (!isNameStart(text.charCodeAt(lt + 1))) {
      pending += "<";
      i = lt + 1;
      continue;
    }
    const end = tagEnd(text, lt + 1, noMoreQuotes);
    if (end < 0) {
      pending += text.slice(lt);
      break;
    }
    const inside = text.slice(lt + 1, end);
    const nameMatch = /^[^\s/>]+/.exec(inside) as RegExpExecArray;
    const name = nameMatch[0].toLowerCase();
    const selfClosing = inside.endsWith("/");
    flush();
    const el = element(name, parseAttrs(inside.slice(nameMatch[0].length, selfClosing ? -1 : undefined)));
    if (EMPTY.has(name) || selfClosing) {
      top().children.push(el);
    } else if (stack.length <= MAX_DEPTH) {
      top().children.push(el);
      stack.push(el);
    }
    i = end + 1;
  }
  flush();
  return root;
}

/** The first element of that name, depth first, without recursion. */
export function findFirst(root: MarkupElement, name: string): MarkupElement | null {
  const todo: MarkupNode[] = [root];
  while (todo.length > 0) {
    const node = todo.pop() as MarkupNode;
    if (node.kind !== "element") continue;
    if (node.name === name) return node;
    for (let i = node.children.length - 1; i >= 0; i--) todo.push(node.children[i] as MarkupNode);
  }
  return null;
}
