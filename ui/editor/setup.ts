// How the note body's text editor is put together: GitHub-flavoured Markdown,
// prose-like wrapping and history, the Markdown Enter and Backspace rules above
// the standard keys, and a look drawn entirely from the theme's variables so a
// theme switch needs no reconfiguration.
import { defaultKeymap, historyKeymap, indentWithTab } from "@codemirror/commands";
import { deleteMarkupBackward, insertNewlineContinueMarkupCommand, markdown, markdownLanguage } from "@codemirror/lang-markdown";
import { HighlightStyle, indentOnInput, syntaxHighlighting } from "@codemirror/language";
import { type Extension, Prec } from "@codemirror/state";
import { EditorView, type KeyBinding, drawSelection, highlightSpecialChars, keymap } from "@codemirror/view";
import { Tag, styleTags, tags } from "@lezer/highlight";

/** The target of a written link, told apart from a bare address, which is also underlined. */
const linkTarget = Tag.define(tags.url);

export function markdownSupport(): Extension {
  return markdown({
    base: markdownLanguage,
    completeHTMLTags: false,
    addKeymap: false,
    extensions: { props: [styleTags({ "Link/URL Image/URL": linkTarget })] },
  });
}

/**
 * Enter continues a list item or quote and ends the list on an empty item
 * (rather than loosening a two-item list); Backspace right after a marker
 * removes it.
 */
export const markdownKeys: readonly KeyBinding[] = [
  { key: "Enter", run: insertNewlineContinueMarkupCommand({ nonTightLists: false }) },
  { key: "Backspace", run: deleteMarkupBackward },
];

const highlight = HighlightStyle.define([
  { tag: tags.heading1, fontSize: "1.6em", fontWeight: "bold" },
  { tag: tags.heading2, fontSize: "1.4em", fontWeight: "bold" },
  { tag: tags.heading3, fontSize: "1.2em", fontWeight: "bold" },
  { tag: [tags.heading4, tags.heading5, tags.heading6], fontWeight: "bold" },
  { tag: tags.strong, fontWeight: "bold" },
  { tag: tags.emphasis, fontStyle: "italic" },
  { tag: tags.strikethrough, textDecoration: "line-through", opacity: "0.7" },
  {
    tag: tags.monospace,
    fontFamily: "var(--iw-mono)",
    backgroundColor: "var(--iw-code-bg)",
    borderRadius: "3px",
  },
  { tag: tags.link, color: "var(--iw-link)" },
  { tag: tags.url, color: "var(--iw-link)", textDecoration: "underline" },
  { tag: linkTarget, color: "var(--iw-link)", textDecoration: "none" },
  { tag: tags.quote, color: "var(--iw-muted)", fontStyle: "italic" },
  { tag: [tags.processingInstruction, tags.contentSeparator, tags.labelName], color: "var(--iw-muted)" },
]);

const theme = EditorView.theme({
  "&": {
    color: "var(--iw-fg)",
    backgroundColor: "var(--iw-bg)",
    fontSize: "calc(17px * var(--iw-scale, 1))",
    height: "100%",
  },
  "&.cm-focused": { outline: "none" },
  ".cm-scroller": {
    fontFamily: "var(--iw-font)",
    lineHeight: "1.55",
    scrollbarWidth: "thin",
    scrollbarColor: "var(--border-strong) transparent",
  },
  ".cm-content": {
    // The same column as the title and the preview, so the text does not
    // move when the view switches; room below to scroll the last line up.
    padding: "12px 0 40vh",
    paddingInline: "max(var(--gutter, 28px), (100% - var(--measure, 620px)) / 2)",
    caretColor: "var(--accent)",
  },
  ".cm-line": { padding: "0" },
  ".cm-cursor, .cm-dropCursor": { borderLeft: "2px solid var(--accent)" },
  "&.cm-focused > .cm-scroller > .cm-selectionLayer .cm-selectionBackground, .cm-selectionBackground, .cm-content ::selection": {
    backgroundColor: "var(--iw-selection)",
  },
  ".cm-placeholder": { color: "var(--faint, var(--iw-muted))" },
});

/**
 * The application menu's accelerators (Ctrl+Z, Shift+Ctrl+Z and the rest)
 * reach the page as menu commands even while the editor has the focus; the
 * editor binding them too would run Undo twice.
 */
const MENU_KEYS = new Set(
  ["Ctrl-z", "Ctrl-Shift-z", "Ctrl-n", "Ctrl-Shift-n", "Ctrl-Shift-a", "Ctrl-r", "Ctrl-l", "Ctrl-w", "Ctrl-q", "Ctrl-,", "Ctrl-f", "Ctrl-Shift-p"].map(
    normaliseKey,
  ),
);

function normaliseKey(name: string): string {
  const parts = name.split(/-(?!$)/);
  const key = parts.pop()!.toLowerCase();
  const modifiers = parts.map((m) => (m === "Mod" || m === "Control" ? "Ctrl" : m === "Cmd" ? "Meta" : m)).sort();
  return [...modifiers, key].join("-");
}

/** Bindings this platform would take from the menu are left out. */
export function withoutMenuKeys(bindings: readonly KeyBinding[]): KeyBinding[] {
  return bindings.filter((binding) => {
    const key = binding.linux ?? binding.key;
    return key === undefined || !MENU_KEYS.has(normaliseKey(key));
  });
}

/** Everything of the editor except the document, the placeholder, whether it can be edited and the history. */
export function editorSetup(): Extension {
  return [
    markdownSupport(),
    Prec.high(keymap.of(markdownKeys)),
    EditorView.lineWrapping,
    drawSelection(),
    highlightSpecialChars(),
    indentOnInput(),
    keymap.of(withoutMenuKeys([...defaultKeymap, ...historyKeymap, indentWithTab])),
    syntaxHighlighting(highlight),
    theme,
    EditorView.contentAttributes.of({ spellcheck: "true", autocorrect: "on", autocapitalize: "sentences" }),
  ];
}
