// F6 and Shift+F6: the focus goes round the window's panes, sidebar, list
// and note, landing where Tab would have put it in each.

export type PaneName = "side" | "list" | "editor";

const ORDER: readonly PaneName[] = ["side", "list", "editor"];

/** The pane after (or before) the one holding the focus; from outside every pane, the first (or last). */
export function nextPane(present: readonly PaneName[], current: PaneName | null, backwards: boolean): PaneName | null {
  const panes = ORDER.filter((pane) => present.includes(pane));
  if (panes.length === 0) return null;
  const at = current === null ? -1 : panes.indexOf(current);
  if (at < 0) return backwards ? panes[panes.length - 1]! : panes[0]!;
  return panes[(at + (backwards ? panes.length - 1 : 1)) % panes.length]!;
}

const column = (window: HTMLElement, pane: PaneName) => window.querySelector<HTMLElement>(`.main-grid > .col-${pane}`);

function focusIn(element: HTMLElement | null | undefined): boolean {
  if (!element) return false;
  element.focus();
  return element.isConnected && element.contains(document.activeElement);
}

/**
 * Moves the focus to the next pane of the main window. The sidebar's and the
 * list's rows keep one tab stop each; the note pane chooses for itself.
 */
export function cyclePanes(window: HTMLElement, backwards: boolean, focusNote: () => boolean): void {
  const present = ORDER.filter((pane) => column(window, pane) !== null);
  const active = document.activeElement;
  const current = present.find((pane) => column(window, pane)!.contains(active)) ?? null;
  const pane = nextPane(present, current, backwards);
  if (pane === null) return;
  const col = column(window, pane)!;
  if (pane === "side") {
    focusIn(col.querySelector<HTMLElement>('.sb-row[tabindex="0"]') ?? col.querySelector<HTMLElement>(".sb-row"));
  } else if (pane === "list") {
    if (!focusIn(col.querySelector<HTMLElement>('.nl-row[tabindex="0"]'))) focusIn(col.querySelector<HTMLElement>("input"));
  } else if (!focusNote()) {
    focusIn(col.querySelector<HTMLElement>("button:not([disabled]), [tabindex='0'], input, textarea"));
  }
}
