// Where the focus may go: which elements can take it, and where it goes back
// to when a layer closes. The choice on closing is kept free of the DOM so it
// can be checked case by case.

const TABBABLE = [
  "a[href]",
  "button",
  "input:not([type=hidden])",
  "select",
  "textarea",
  "iframe",
  "[tabindex]",
  '[contenteditable]:not([contenteditable="false"])',
].join(",");

const NOT_TEXT = new Set(["hidden", "checkbox", "radio", "button", "submit", "reset", "image", "file", "range", "color"]);

function isShown(element: Element): boolean {
  if (element.closest("[hidden], [inert]")) return false;
  const check = (element as Element & { checkVisibility?: () => boolean }).checkVisibility;
  if (check) return check.call(element);
  return element.getClientRects().length > 0;
}

/** Not disabled, not in a hidden or inert part, and no negative tab index. */
export function canTakeFocus(element: Element): element is HTMLElement {
  if (!(element instanceof HTMLElement)) return false;
  if ((element as HTMLButtonElement).disabled) return false;
  if (element.closest("fieldset[disabled]")) return false;
  const index = element.getAttribute("tabindex");
  if (index !== null && Number(index) < 0) return false;
  return isShown(element);
}

/** The layer's focusable elements in document order. */
export function tabbables(root: Element): HTMLElement[] {
  return Array.from(root.querySelectorAll(TABBABLE)).filter(canTakeFocus);
}

function isTextField(element: Element): boolean {
  if (element instanceof HTMLTextAreaElement) return !element.readOnly;
  if (element instanceof HTMLInputElement) return !NOT_TEXT.has(element.type) && !element.readOnly;
  return false;
}

/**
 * Where the focus goes when a layer opens: its autofocus element, else its
 * first text field, else the first footer button that is not dangerous, else
 * the layer's own frame.
 */
export function initialFocusTarget(frame: HTMLElement): HTMLElement {
  const marked = Array.from(frame.querySelectorAll("[data-autofocus], [autofocus]")).find(canTakeFocus);
  if (marked) return marked;
  const field = Array.from(frame.querySelectorAll("input, textarea")).find((e) => isTextField(e) && canTakeFocus(e));
  if (field) return field as HTMLElement;
  const button = Array.from(frame.querySelectorAll(".modal-footer button:not(.btn-danger)")).find(canTakeFocus);
  if (button) return button as HTMLElement;
  return frame;
}

/** Tab and Shift+Tab inside a layer, wrapping at both ends. */
export function nextInCycle<E>(items: readonly E[], current: E | null, backwards: boolean): E | null {
  if (items.length === 0) return null;
  const at = current === null ? -1 : items.indexOf(current);
  if (at < 0) return backwards ? items[items.length - 1]! : items[0]!;
  return items[(at + (backwards ? -1 : 1) + items.length) % items.length]!;
}

export interface FocusReturnFacts<E> {
  /** What has the focus now (null for nothing or the page body). */
  active: E | null;
  /** What had it when the layer opened. */
  opener: E | null;
  /** The frame of the layer now on top, if any remain. */
  top: E | null;
  isInClosedLayer(element: E): boolean;
  /** Still in the page. */
  isConnected(element: E): boolean;
  isInert(element: E): boolean;
  isInTop(element: E): boolean;
  firstTargetOf(top: E): E;
}

export type FocusReturn<E> = { kind: "stay" } | { kind: "focus"; element: E } | { kind: "none" };

/**
 * After a layer closed: a focus that already rests on a live element outside
 * it stays; else the opener gets it back when it is still in the page, not
 * inert and (with layers left) inside the new top layer; else the new top
 * layer's first target.
 */
export function focusAfterClose<E>(facts: FocusReturnFacts<E>): FocusReturn<E> {
  const { active, opener, top } = facts;
  if (active !== null && facts.isConnected(active) && !facts.isInClosedLayer(active)) return { kind: "stay" };
  if (
    opener !== null &&
    facts.isConnected(opener) &&
    !facts.isInert(opener) &&
    !facts.isInClosedLayer(opener) &&
    (top === null || facts.isInTop(opener))
  ) {
    return { kind: "focus", element: opener };
  }
  if (top !== null) return { kind: "focus", element: facts.firstTargetOf(top) };
  return { kind: "none" };
}
