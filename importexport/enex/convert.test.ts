import { describe, expect, it } from "vitest";
import { type MediaInfo, convertNote } from "./convert";
import { MAX_DEPTH, parseMarkup } from "./markup";

const IMG = "0123456789abcdef0123456789abcdef";
const PDF = "fedcba9876543210fedcba9876543210";
const media = new Map<string, MediaInfo>([
  [IMG, { mime: "image/png", filename: "shot.png" }],
  [PDF, { mime: "application/pdf", filename: "report [final].pdf" }],
]);

function convert(markup: string): { text: string; warnings: string[] } {
  const warnings: string[] = [];
  const text = convertNote(markup, { media, warn: (w) => warnings.push(w) });
  return { text, warnings };
}
const note = (inner: string) => convert(`<?xml version="1.0"?><!DOCTYPE en-note SYSTEM "x.dtd"><en-note>${inner}</en-note>`).text;

describe("converting note markup to Markdown", () => {
  it.each([
    ["checked and unchecked to-dos as two tight checklist lines", '<div><en-todo checked="true"/>Milk</div><div><en-todo/>Bread</div>', "- [x] Milk\n- [ ] Bread"],
    ["paragraphs apart by an empty line", "<p>one</p><p>two</p>", "one\n\ntwo"],
    ["a number and full stop kept as text", "<div>1. first</div>", "1\\. first"],
    ["line-start marks escaped", "<div># not a heading<br/>- nor a list<br/>&gt; nor a quote<br/>+ plus</div>", "\\# not a heading  \n\\- nor a list  \n\\> nor a quote  \n\\+ plus"],
    ["single and double breaks", "<div>a<br/>b<br/><br/>c<br/></div>", "a  \nb\n\nc"],
    ["emphasis with white space outside the markers", "<b> bold </b>and<i>it</i><s>gone</s><strong></strong>", "**bold** and*it*~~gone~~"],
    ["snake_case left alone, edge underscores and stars escaped", "<div>snake_case _edge_ a*b `c` back\\slash \\*</div>", "snake_case \\_edge\\_ a\\*b \\`c\\` back\\slash \\\\\\*"],
    ["headings flattened to one line", "<h2>Big<br/>title</h2><h3> </h3>", "## Big title"],
    ["an inline code span with a longer fence around backquotes", "<code>a`b</code> and <tt>`x</tt>", "``a`b`` and `` `x ``"],
    ["a code block from pre with its fence", "<pre>line 1\nline 2\n```\n</pre>", "````\nline 1\nline 2\n```\n````"],
    ["a code block from an Evernote code div", '<div style="-en-codeblock: true;"><div>x = 1</div><div>y = 2</div></div>', "```\nx = 1\ny = 2\n```"],
    ["links, script links and bare targets", '<a href="https://e.org/a b(c)">site</a> <a href="JavaScript:alert(1)">bad</a> <a href="https://e.org/x_y"></a>', "[site](https://e.org/a%20b%28c%29) bad [https://e.org/x_y](https://e.org/x_y)"],
    ["web images kept and embedded ones dropped", '<img src="https://e.org/p q.png" alt="a*b"/><img src="data:image/png;base64,AAAA"/>', "![a\\*b](https://e.org/p%20q.png)"],
    ["media as image or file link", `<en-media hash="${IMG.toUpperCase()}" type="image/png"/><en-media hash="${PDF}"/>`, `![](:/${IMG})[report final.pdf](:/${PDF})`],
    ["lists with start, nesting and indented continuation", '<ol start="3"><li>three<br/>more</li><li>four<ul><li>deep</li></ul></li></ol>', "3. three  \n   more\n4. four\n   - deep"],
    ["a nested list directly in a list added to the item before", "<ul><li>a</li><ul><li>b</li></ul><li>c</li></ul>", "- a\n  - b\n- c"],
    ["a quote", "<blockquote><p>q1</p><p>q2</p></blockquote>", "> q1\n>\n> q2"],
    ["a table with header row, pipes escaped and short rows filled", "<table><tr><th>A</th><th>B</th></tr><tbody><tr><td>1|2</td><td>x</td></tr><tr><td>3</td></tr></tbody></table>", "| A | B |\n| --- | --- |\n| 1\\|2 | x |\n| 3 |  |"],
    ["a rule", "<div>a</div><hr/><div>b</div>", "a\n\n---\n\nb"],
    ["comments, processing instructions and CDATA", "<!-- c --><?pi x?><div><![CDATA[<b>raw</b>]]></div>", "<b>raw</b>"],
    ["entities, a lone < and stray closing tags", "<div>a &lt; b &amp;&nbsp;c &#x1F600; &bogus; < d</span></div>", "a < b & c 😀 &bogus; < d"],
  ])("%s", (_, markup, expected) => {
    expect(note(markup)).toBe(expected);
  });

  it("warns once about media the note does not carry and leaves nothing in its place", () => {
    const result = convert('<en-note>a<en-media hash="00"/>b<en-media hash="11"/></en-note>');
    expect(result).toEqual({ text: "ab", warnings: ["en-media refers to a missing resource"] });
  });

  it("converts the whole text when there is no en-note", () => {
    expect(convert("<p>plain</p>").text).toBe("plain");
  });

  it("stops nesting at the depth limit and converts very deep markup without overflow", () => {
    const depth = 100_000;
    const tree = parseMarkup(`${"<div>".repeat(depth)}deep${"</div>".repeat(depth)}`);
    let levels = 0;
    for (let node = tree; node.children[0]?.kind === "element"; node = node.children[0]) levels++;
    expect(levels).toBe(MAX_DEPTH);
    expect(note(`${"<div><b>".repeat(depth)}deep`)).toContain("deep");
  });

  it.each([
    ["many breaks inside a paragraph", `<div>a${"<br/>".repeat(100_000)}end</div>`],
    ["long white space in code inside a table cell", `<table><tr><td><code>x${" ".repeat(200_000)}</code>end</td></tr></table>`],
    ["long white space in code inside emphasis", `<b><code>${" \n".repeat(100_000)}x</code></b>end`],
    ["start tags with unbalanced quotes", `${'<a href="x>'.repeat(20_000)}${"<b title='y>".repeat(20_000)}end`],
    ["a code block of blank lines", `<pre>x${"\n".repeat(200_000)}y</pre>end`],
  ])("converts %s in linear time", (_, inner) => {
    expect(note(inner)).toContain("end");
  });
});
