// Ticking a task from the rendered preview: the preview names the source line,
// and only the box character of that line changes.

const CHECKLIST_LINE = /^(\s*(?:[-*+]|\d+[.)])\s+\[)([ xX])\]/;
const FENCE = /^\s*(?:```|~~~)/;

/** The body with the box of the given zero-based line flipped; unchanged when that line is no task. */
export function toggleChecklist(body: string, lineNumber: number): string {
  const lines = body.split("\n");
  if (!Number.isInteger(lineNumber) || lineNumber < 0 || lineNumber >= lines.length) return body;
  let fenced = false;
  let offset = 0;
  for (let i = 0; i < lineNumber; i += 1) {
    if (FENCE.test(lines[i]!)) fenced = !fenced;
    offset += lines[i]!.length + 1;
  }
  const line = lines[lineNumber]!;
  if (fenced || FENCE.test(line)) return body;
  const match = CHECKLIST_LINE.exec(line);
  if (!match) return body;
  const at = offset + match[1]!.length;
  const box = match[2] === " " ? "x" : " ";
  return body.slice(0, at) + box + body.slice(at + 1);
}
