import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { type ResourceMap, attachmentRefId, isAcceptedTarget, renderNoteHtml } from "./renderNoteHtml";

const PHOTO = "0b9c5f7e-3a41-4d2b-9e0f-6c1d2a3b4c5d";
const REPORT = "1c2d3e4f-5a6b-4c7d-8e9f-0a1b2c3d4e5f";
const OTHER_NOTE = "2d3e4f5a-6b7c-4d8e-9f0a-1b2c3d4e5f60";
const PNG = "data:image/png;base64,iVBORw0KGgo=";

const resources: ResourceMap = new Map([
  [PHOTO, { filename: "beach.png", mime: "image/png", dataUri: PNG }],
  [REPORT, { filename: 'Q3 "final".pdf', mime: "application/pdf" }],
]);

const render = (markdown: string) => renderNoteHtml(markdown, resources);

// Everything the renderer may ever write. Text of the note is escaped, so
// every "<" left in the output opens one of these.
const ALLOWED_TAGS = new Set(
  "p br a img span input strong em s del code pre blockquote ul ol li h1 h2 h3 h4 h5 h6 hr table thead tbody tr th td".split(" "),
);
const ALLOWED_ATTRIBUTES = new Set(["href", "data-url", "data-note", "data-resource", "class", "rel", "title", "src", "alt", "type", "data-line", "checked", "style", "start"]);

/** Fails on any element or attribute outside the renderer's own vocabulary, and on any target a browser would run. */
function expectHarmless(html: string): void {
  for (const tag of html.matchAll(/<\/?([a-zA-Z][a-zA-Z0-9]*)([^>]*)>/g)) {
    const name = tag[1]!.toLowerCase();
    expect(ALLOWED_TAGS, `element <${name}> in ${html}`).toContain(name);
    for (const attribute of tag[2]!.matchAll(/([^\s=]+)(?:="([^"]*)")?/g)) {
      const attr = attribute[1]!.toLowerCase();
      expect(ALLOWED_ATTRIBUTES, `attribute ${attr} in ${html}`).toContain(attr);
      const value = attribute[2] ?? "";
      if (attr === "href" || attr === "data-url") expect(value === "#" || /^(https?|mailto):/i.test(value), value).toBe(true);
      if (attr === "src") expect(value.startsWith("data:image/png;base64,")).toBe(true);
      if (attr === "style") expect(value).toMatch(/^text-align:(left|right|center)$/);
    }
  }
}

describe("rendering a note's Markdown", () => {
  it.each([
    ["a line break inside a paragraph", "a\nb", "<p>a<br>\nb</p>\n"],
    ["a heading", "## Plan", "<h2>Plan</h2>\n"],
    ["strikethrough", "~~gone~~", "<p><s>gone</s></p>\n"],
    ["inline code, with markup in it left as text", "`<b>`", "<p><code>&lt;b&gt;</code></p>\n"],
    ["a fenced code block keeps its language class", "```ts\nlet a = 1;\n```", '<pre><code class="language-ts">let a = 1;\n</code></pre>\n'],
    ["no typographic replacements", '"quotes" -- (c)', "<p>&quot;quotes&quot; -- (c)</p>\n"],
  ])("renders %s", (_name, markdown, html) => {
    expect(render(markdown)).toBe(html);
  });

  it("renders a table with its alignment", () => {
    expect(render("| a | b |\n|--:|---|\n| 1 | 2 |")).toBe(
      '<table>\n<thead>\n<tr>\n<th style="text-align:right">a</th>\n<th>b</th>\n</tr>\n</thead>\n' +
        '<tbody>\n<tr>\n<td style="text-align:right">1</td>\n<td>2</td>\n</tr>\n</tbody>\n</table>\n',
    );
  });
});

describe("links", () => {
  it.each([
    ["a web link", "[site](https://example.com/a?b=1&c=2)", "https://example.com/a?b=1&amp;c=2", "site"],
    ["a link in capitals", "[x](HTTP://EXAMPLE.COM)", "HTTP://EXAMPLE.COM", "x"],
    ["a mail link", "[me](mailto:a@b.example)", "mailto:a@b.example", "me"],
    ["an autolink", "<https://example.com>", "https://example.com", "https://example.com"],
    ["a bare address", "see https://example.com/a.", "https://example.com/a", "https://example.com/a"],
    ["a bare mail address", "write to a@b.example", "mailto:a@b.example", "a@b.example"],
  ])("makes %s an external link opened by the page", (_name, markdown, href, text) => {
    expect(render(markdown)).toContain(`<a href="${href}" data-url="${href}" class="iw-link" rel="noopener noreferrer">${text}</a>`);
  });

  it("makes a reference to an attachment a file link titled with its name", () => {
    expect(render(`[the report](:/${REPORT})`)).toBe(
      `<p><a href="#" class="iw-file" data-resource="${REPORT}" title="Q3 &quot;final&quot;.pdf">the report</a></p>\n`,
    );
  });

  it("makes a reference to any other id a link that opens that note, upper case and without hyphens included", () => {
    expect(render(`[next](:/${OTHER_NOTE})`)).toBe(`<p><a href="#" class="iw-link iw-note" data-note="${OTHER_NOTE}">next</a></p>\n`);
    const bare = OTHER_NOTE.replace(/-/g, "").toUpperCase();
    expect(render(`[next](:/${bare})`)).toContain(`data-note="${bare}"`);
  });

  it.each([
    ["a relative file", "[notes](notes.md)"],
    ["a path", "[x](/etc/passwd)"],
    ["another scheme", "[x](ftp://example.com/file)"],
    ["a file URL", "[x](file:///etc/passwd)"],
    ["an almost-id", `[x](:/${OTHER_NOTE}0)`],
  ])("leaves %s as the text that was typed", (_name, markdown) => {
    expect(render(markdown)).toBe(`<p>${markdown}</p>\n`);
  });

  it("links no address without its scheme, so a file name in the text stays text", () => {
    expect(render("see notes.md or example.com")).toBe("<p>see notes.md or example.com</p>\n");
  });

  it("recognises attachment references and accepted targets", () => {
    expect(attachmentRefId(`:/${PHOTO}`)).toBe(PHOTO);
    expect(attachmentRefId(`:/${PHOTO} `)).toBeNull();
    expect(attachmentRefId(`:/${PHOTO.slice(1)}`)).toBeNull();
    expect(isAcceptedTarget("  https://x.example  ")).toBe(true);
    expect(isAcceptedTarget("mailto:a@b")).toBe(true);
    expect(isAcceptedTarget("data:image/png;base64,AA==")).toBe(false);
  });
});

describe("images", () => {
  it("shows an attachment image inline from its data URI", () => {
    expect(render(`![a *beach*](:/${PHOTO})`)).toBe(`<p><img src="${PNG}" alt="a beach"></p>\n`);
  });

  it.each([
    ["an image attachment without data shows a chip with its file name", new Map([[PHOTO, { filename: "big.png", mime: "image/png" }]]), "big.png"],
    ["a data URI of another type shows a chip", new Map([[PHOTO, { filename: "x.svg", mime: "image/svg+xml", dataUri: "data:image/svg+xml;base64,PHN2Zz4=" }]]), "x.svg"],
    ["a data URI that is not Base64 shows a chip", new Map([[PHOTO, { filename: "x.png", mime: "image/png", dataUri: "data:image/png;base64,AA\"onerror=x" }]]), "x.png"],
    ["a missing attachment shows its alt text", new Map(), "photo"],
    ["a missing attachment without alt text says so", new Map(), "attachment", ""],
  ])("%s", (_name, map, label, alt = "photo") => {
    expect(renderNoteHtml(`![${alt}](:/${PHOTO})`, map)).toBe(`<p><a href="#" class="iw-file" data-resource="${PHOTO}">${label}</a></p>\n`);
  });

  it("never loads an image from the web: the alt text shows, muted, or nothing", () => {
    expect(render("![a cat](https://example.com/cat.png)")).toBe('<p><span class="iw-noimg">a cat</span></p>\n');
    expect(render("![](https://example.com/cat.png)")).toBe("<p></p>\n");
  });
});

describe("task lists", () => {
  it("puts checkboxes tied to the source lines in front of task items", () => {
    const html = render("Shopping\n\n- [ ] milk\n- [x] bread\n  - [X] rye\n- plain");
    expect(html).toBe(
      "<p>Shopping</p>\n" +
        '<ul class="contains-task-list">\n' +
        '<li class="task-list-item"><input type="checkbox" class="iw-task" data-line="2"> milk</li>\n' +
        '<li class="task-list-item"><input type="checkbox" class="iw-task" data-line="3" checked> bread\n' +
        '<ul class="contains-task-list">\n' +
        '<li class="task-list-item"><input type="checkbox" class="iw-task" data-line="4" checked> rye</li>\n' +
        "</ul>\n</li>\n<li>plain</li>\n</ul>\n",
    );
  });

  it("keeps a task line inside a fenced code block as code, and counts lines past it", () => {
    const html = render("```\n- [x] code\n```\n\n1. [x] real");
    expect(html).toContain("<code>- [x] code\n</code>");
    expect(html).toContain('<ol class="contains-task-list">\n<li class="task-list-item"><input type="checkbox" class="iw-task" data-line="4" checked> real</li>');
  });

  it.each([
    ["a box with no space after it", "- [x]done"],
    ["an escaped bracket", "- \\[ ] not a task"],
    ["a box in a paragraph", "[ ] not in a list"],
    ["a box later in the item", "- buy [ ] later"],
  ])("makes no checkbox of %s", (_name, markdown) => {
    expect(render(markdown)).not.toContain("<input");
  });

  it("takes an empty task item", () => {
    expect(render("- [ ]")).toContain('<input type="checkbox" class="iw-task" data-line="0"> </li>');
  });
});

describe("a hostile note renders as harmless text", () => {
  it.each([
    ["a script element", "<script>alert(1)</script>"],
    ["a script split over lines", "<scr\nipt>alert(1)</script>"],
    ["an event attribute", '<img src=x onerror="alert(1)">'],
    ["an inline SVG with a script", '<svg><script>alert(1)</script><a xlink:href="javascript:alert(1)">x</a></svg>'],
    ["an SVG attachment shown as an image", `![x](data:image/svg+xml;base64,PHN2ZyBvbmxvYWQ9YWxlcnQoMSk+)`],
    ["an iframe", '<iframe src="https://evil.example"></iframe>'],
    ["a style element", "<style>body{background:url(https://evil.example)}</style>"],
    ["a javascript link", "[click](javascript:alert(1))"],
    ["a javascript link in mixed case with spaces", "[click]( JaVaScRiPt:alert(1) )"],
    ["a javascript link written with entities", "[click](&#106;avascript&#58;alert(1))"],
    ["a javascript link in percent escapes", "[click](%6Aavascript:alert(1))"],
    ["a javascript link in angle brackets with a tab", "[click](<java\tscript:alert(1)>)"],
    ["a javascript autolink", "<javascript:alert(1)>"],
    ["a vbscript link", "[x](vbscript:msgbox)"],
    ["a data link", "[x](data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==)"],
    ["a data image from the web", "![x](data:image/png;base64,iVBORw0KGgo=)"],
    ["a reference definition with a javascript target", "[x]\n\n[x]: javascript:alert(1)"],
    ["a web link whose text carries markup", '[<img src=x onerror=alert(1)>](https://example.com)'],
    ["a web link that tries to leave its attribute", '[x](https://example.com/"onmouseover="alert(1))'],
    ["a title that tries to leave its attribute", '[x](https://example.com "a\\" onclick=\\"alert(1)")'],
    ["an image alt text that tries to leave its attribute", `![" onerror="alert(1)](:/${PHOTO})`],
    ["a file name that tries to leave its attribute", `[x](:/${REPORT})`],
    ["an HTML comment", "<!-- x --><b>bold</b>"],
    ["a deeply nested quote", ">".repeat(500) + " deep"],
  ])("%s", (_name, markdown) => {
    const html = render(markdown);
    expectHarmless(html);
    expect(html).not.toMatch(/<(script|svg|iframe|style|object|embed|form)/i);
  });

  it("shows raw HTML as the text that was typed", () => {
    expect(render("<b onclick=x>hi</b>")).toBe("<p>&lt;b onclick=x&gt;hi&lt;/b&gt;</p>\n");
  });

  it("escapes a hostile file name in a chip's title", () => {
    const evil: ResourceMap = new Map([[REPORT, { filename: '"><script>alert(1)</script>', mime: "application/pdf" }]]);
    const html = renderNoteHtml(`[x](:/${REPORT}) ![y](:/${REPORT})`, evil);
    expectHarmless(html);
    expect(html).toContain('title="&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;"');
  });

  it("stays harmless for any mix of markup, link syntax, schemes and escapes", () => {
    const pieces = [
      "<", ">", "<script>", "</script>", "<img src=x onerror=alert(1)>", "<svg onload=alert(1)>", "<a href=", '"', "'", "&",
      "&#106;", "&#x3a;", "%6A", "javascript:", "JAVASCRIPT:", "data:", "vbscript:", "http:", "https://x.example/", "mailto:a@b.example",
      "[", "]", "(", ")", "![", "](", "<http://x.example>", `:/${PHOTO}`, `:/${REPORT}`, " ", "\t", "\n", "\n\n", "- [ ] ", "- [x] ",
      "* ", "1. ", "> ", "```", "`", "|", "|---|", "\\", "*", "_", "~~", "# ", "title=", "\u0000", "\u2028", "on", "=",
    ];
    fc.assert(
      fc.property(fc.array(fc.constantFrom(...pieces), { maxLength: 40 }), (parts) => {
        expectHarmless(render(parts.join("")));
      }),
      { seed: 20261231, numRuns: 400 },
    );
  });
});
