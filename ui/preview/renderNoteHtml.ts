// A note's Markdown as an HTML fragment for the preview frame. A body is
// outside input (sync and import bring bodies from elsewhere), so the source
// never adds markup of its own: raw HTML shows as text, only web, mail and
// attachment targets become links, and the only images are attachments that
// arrive as data URIs of known image types.
import MarkdownIt, { type Env, type MarkdownIt as Renderer, type Token } from "markdown-it";

export interface ResourceEntry {
  filename: string;
  mime: string;
  /** For images that could be read: "data:" MIME ";base64," bytes. */
  dataUri?: string;
}

/** Attachment id to what the preview shows of it. */
export type ResourceMap = ReadonlyMap<string, ResourceEntry>;

const ATTACHMENT_REF = /^:\/[0-9a-f]{8}(?:-?[0-9a-f]{4}){3}-?[0-9a-f]{12}$/i;
const ALLOWED_SCHEME = /^(?:https?|mailto):/i;
const INLINE_IMAGE = /^data:image\/(?:png|jpe?g|gif|webp|bmp|avif|heic|heif);base64,[A-Za-z0-9+/=]*$/;
const TASK_PREFIX = /^\[([ xX])\](?:\s+|$)/;

/** The id of an attachment reference (":/" and an item id), else null. */
export function attachmentRefId(target: string): string | null {
  return ATTACHMENT_REF.test(target) ? target.slice(2) : null;
}

export function isAcceptedTarget(target: string): boolean {
  const trimmed = target.trim();
  return ALLOWED_SCHEME.test(trimmed) || ATTACHMENT_REF.test(trimmed);
}

const NO_RESOURCES: ResourceMap = new Map();
const resourcesOf = (env: Env | undefined): ResourceMap => (env?.resources as ResourceMap | undefined) ?? NO_RESOURCES;
const attr = (token: Token, name: string): string => String(token.attrGet(name) ?? "");

const escape = (text: string) => new MarkdownIt().utils.escapeHtml(text);

function createRenderer(): Renderer {
  const md = new MarkdownIt("default", { html: false, linkify: true, typographer: false, breaks: true, maxNesting: 100 });
  // A rejected target leaves the construct as the text that was typed.
  md.validateLink = isAcceptedTarget;
  md.core.ruler.after("inline", "iw-task-lists", (state) => {
    markTaskLists(state.tokens, (line, checked) => {
      const box = new state.Token("iw_task", "input", 0);
      box.meta = { line, checked };
      return box;
    });
  });

  const rules = md.renderer.rules;
  rules.iw_task = (tokens, idx) => {
    const { line, checked } = tokens[idx]!.meta as { line: number; checked: boolean };
    return `<input type="checkbox" class="iw-task" data-line="${line}"${checked ? " checked" : ""}> `;
  };
  rules.link_open = (tokens, idx, _options, env) => {
    const target = attr(tokens[idx]!, "href");
    const id = attachmentRefId(target.trim());
    if (id !== null) {
      const resource = resourcesOf(env).get(id);
      if (resource) return `<a href="#" class="iw-file" data-resource="${escape(id)}" title="${escape(resource.filename)}">`;
      return `<a href="#" class="iw-link iw-note" data-note="${escape(id)}">`;
    }
    return `<a href="${escape(target)}" data-url="${escape(target)}" class="iw-link" rel="noopener noreferrer">`;
  };
  rules.image = (tokens, idx, options, env, self) => {
    const token = tokens[idx]!;
    const alt = self.renderInlineAsText(token.children ?? [], options, env);
    const id = attachmentRefId(attr(token, "src").trim());
    if (id === null) return alt === "" ? "" : `<span class="iw-noimg">${escape(alt)}</span>`;
    const resource = resourcesOf(env).get(id);
    if (resource?.dataUri !== undefined && INLINE_IMAGE.test(resource.dataUri)) {
      return `<img src="${escape(resource.dataUri)}" alt="${escape(alt)}">`;
    }
    const label = resource?.filename || alt || "attachment";
    return `<a href="#" class="iw-file" data-resource="${escape(id)}">${escape(label)}</a>`;
  };
  return md;
}

/**
 * Puts a checkbox in front of every list item whose first paragraph starts
 * with "[ ]" or "[x]", remembering the item's source line so that a click can
 * toggle that line.
 */
function markTaskLists(tokens: Token[], makeBox: (line: number, checked: boolean) => Token): void {
  for (let i = 2; i < tokens.length; i += 1) {
    const inline = tokens[i]!;
    const item = tokens[i - 2]!;
    if (inline.type !== "inline" || tokens[i - 1]!.type !== "paragraph_open" || item.type !== "list_item_open") continue;
    const first = inline.children?.[0];
    if (!first || first.type !== "text") continue;
    const match = TASK_PREFIX.exec(first.content);
    if (!match) continue;
    first.content = first.content.slice(match[0].length);
    const line = item.map?.[0] ?? tokens[i - 1]!.map?.[0] ?? 0;
    inline.children!.unshift(makeBox(line, match[1] !== " "));
    item.attrJoin("class", "task-list-item");
    for (let j = i - 3; j >= 0; j -= 1) {
      const list = tokens[j]!;
      if ((list.type === "bullet_list_open" || list.type === "ordered_list_open") && list.level === item.level - 1) {
        if (!attr(list, "class").split(" ").includes("contains-task-list")) list.attrJoin("class", "contains-task-list");
        break;
      }
    }
  }
}

let renderer: Renderer | null = null;

export function renderNoteHtml(markdown: string, resources: ResourceMap = NO_RESOURCES): string {
  renderer ??= createRenderer();
  return renderer.render(markdown, { resources });
}
