// No script runs inside the preview frame, so its links and checkboxes
// cannot answer clicks themselves: the page lays a button over each of them.
// This finds what each clickable element asks for and where it sits.

export type PreviewAction =
  | { kind: "resource"; id: string }
  | { kind: "url"; url: string }
  | { kind: "note"; id: string }
  | { kind: "task"; line: number }
  | { kind: "none" };

export interface HitTarget {
  action: PreviewAction;
  left: number;
  top: number;
  width: number;
  height: number;
}

/** How far a checkbox's button reaches past the box on every side. */
const TASK_SLACK = 5;

export function classify(element: Element): PreviewAction {
  const resource = element.closest("[data-resource]");
  if (resource) return { kind: "resource", id: resource.getAttribute("data-resource") ?? "" };
  const url = element.closest("a[data-url]");
  if (url) return { kind: "url", url: url.getAttribute("data-url") ?? "" };
  const note = element.closest("a[data-note]");
  if (note) return { kind: "note", id: note.getAttribute("data-note") ?? "" };
  if (element.matches("input.iw-task")) {
    const line = Number.parseInt(element.getAttribute("data-line") ?? "", 10);
    if (Number.isInteger(line) && line >= 0) return { kind: "task", line };
  }
  return { kind: "none" };
}

/** The clickable elements of the frame's document, in document order, in the frame's coordinates. */
export function findHitTargets(doc: Document): HitTarget[] {
  const targets: HitTarget[] = [];
  for (const element of doc.querySelectorAll("[data-resource], a, input.iw-task")) {
    const action = classify(element);
    if (action.kind === "none" && element.tagName !== "A") continue;
    const box = element.getBoundingClientRect();
    if (box.width < 1 || box.height < 1) continue;
    const slack = action.kind === "task" ? TASK_SLACK : 0;
    targets.push({
      action,
      left: box.left - slack,
      top: box.top - slack,
      width: box.width + 2 * slack,
      height: box.height + 2 * slack,
    });
  }
  return targets;
}

export function sameTargets(a: readonly HitTarget[], b: readonly HitTarget[]): boolean {
  if (a.length !== b.length) return false;
  return a.every((t, i) => {
    const u = b[i]!;
    return (
      t.left === u.left &&
      t.top === u.top &&
      t.width === u.width &&
      t.height === u.height &&
      JSON.stringify(t.action) === JSON.stringify(u.action)
    );
  });
}
