// The document the preview frame shows: the rendered fragment with the
// page's colours and fonts, under a policy that loads nothing from outside
// and runs no script.
import { ICONS } from "../kit/icons";

export const FRAME_POLICY = "default-src 'none'; img-src data: blob:; style-src 'unsafe-inline'";
/** No scripts, forms, pop-ups or navigation; the page may still read the frame's layout. */
export const FRAME_SANDBOX = "allow-same-origin";

/** The page's variables the frame takes over. */
export const STYLING_VARIABLES = [
  "--surface",
  "--text",
  "--muted",
  "--border",
  "--accent",
  "--iw-code-bg",
  "--highlight",
  "--font",
  "--mono",
  "--iw-scale",
  "--measure",
  "--gutter",
] as const;

export interface FrameStyling {
  values: Partial<Record<(typeof STYLING_VARIABLES)[number], string>>;
  dark: boolean;
}

export function readStyling(root: HTMLElement = document.documentElement): FrameStyling {
  const computed = getComputedStyle(root);
  const values: FrameStyling["values"] = {};
  for (const name of STYLING_VARIABLES) values[name] = computed.getPropertyValue(name).trim();
  return { values, dark: root.dataset.theme === "dark" };
}

// The same paperclip as the interface's icon, as a mask.
const PAPERCLIP_MASK = `url("data:image/svg+xml,${encodeURIComponent(
  `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 20 20" fill="none" stroke="#000" stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round"><path d="${ICONS.paperclip.d[0]}"/></svg>`,
)}")`;

const FRAME_CSS = `
:root { color-scheme: var(--scheme); }
body {
  margin: 0;
  padding: 12px max(var(--gutter, 28px), calc((100% - var(--measure, 620px)) / 2)) 48px;
  background: var(--surface);
  color: var(--text);
  font-size: calc(17px * var(--iw-scale, 1));
  line-height: 1.55;
  font-family: var(--font);
  overflow-wrap: anywhere;
}
body > :first-child { margin-top: 0; }
h1, h2, h3, h4 { line-height: 1.3; margin: 1.1em 0 0.4em; }
h1 { font-size: 1.6em; }
h2 { font-size: 1.35em; }
h3 { font-size: 1.15em; }
p, ul, ol, pre, blockquote, table { margin-top: 0.55em; margin-bottom: 0.55em; }
a { color: var(--accent); }
code { font-family: var(--mono); font-size: 0.92em; background: var(--iw-code-bg); padding: 0.1em 0.3em; border-radius: 4px; }
pre { background: var(--iw-code-bg); padding: 10px 12px; border-radius: 8px; overflow-x: auto; }
pre code { background: none; padding: 0; }
blockquote { margin-left: 0; padding-left: 12px; border-left: 3px solid var(--border); color: var(--muted); }
img { max-width: 100%; height: auto; border-radius: 6px; }
table { border-collapse: collapse; }
th, td { border: 1px solid var(--border); padding: 4px 8px; }
hr { border: 0; border-top: 1px solid var(--border); }
.contains-task-list { list-style: none; padding-left: 4px; }
.iw-task { margin-right: 6px; accent-color: var(--accent); }
.iw-file {
  display: inline-flex;
  align-items: center;
  gap: 6px;
  padding: 2px 10px;
  border: 1px solid var(--border);
  border-radius: 999px;
  text-decoration: none;
  color: var(--text);
  background: var(--iw-code-bg);
}
.iw-file::before {
  content: "";
  flex: none;
  width: 12px;
  height: 12px;
  background: var(--text);
  opacity: 0.7;
  -webkit-mask: ${PAPERCLIP_MASK} center / contain no-repeat;
  mask: ${PAPERCLIP_MASK} center / contain no-repeat;
}
.iw-noimg { color: var(--muted); }
mark { background: var(--highlight); color: inherit; }
`;

/** A value cannot close the rule or open another. */
function cleanValue(value: string): string {
  return value.replace(/[<>;{}]/g, "");
}

function escapeAttribute(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/"/g, "&quot;").replace(/</g, "&lt;");
}

export function frameDocument(fragment: string, styling: FrameStyling, lang: string): string {
  const variables = STYLING_VARIABLES.flatMap((name) => {
    const value = cleanValue(styling.values[name] ?? "").trim();
    return value === "" ? [] : [`${name}: ${value};`];
  });
  variables.push(`--scheme: ${styling.dark ? "dark" : "light"};`);
  return [
    "<!doctype html>",
    `<html lang="${escapeAttribute(lang || "en")}">`,
    "<head>",
    '<meta charset="utf-8">',
    `<meta http-equiv="Content-Security-Policy" content="${FRAME_POLICY}">`,
    `<style>:root { ${variables.join(" ")} }${FRAME_CSS}</style>`,
    "</head>",
    `<body>${fragment}</body>`,
    "</html>",
  ].join("\n");
}
