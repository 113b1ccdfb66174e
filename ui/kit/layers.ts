// The stack of open layers: dialogs (which make the rest of the window inert)
// and context menus above them. Only the top layer hears keys, before any
// other handler of the page.
import { EditorView } from "@codemirror/view";
import { canTakeFocus, focusAfterClose, initialFocusTarget, nextInCycle, tabbables } from "./focus";

export interface LayerOptions {
  /** The direct child of the body that holds the layer. */
  root: HTMLElement;
  /** The part that takes the focus when nothing inside does (the dialog box). */
  frame: HTMLElement;
  kind: "dialog" | "menu";
  /** Keeps answering keys while the application is locked. */
  lockExempt?: boolean;
  /** Escape, or another way out that the layer may refuse while busy. */
  requestClose: () => void;
  /** A menu's own keys; true when it handled the key. */
  onKey?: (event: KeyboardEvent) => boolean;
  /** Where the focus goes on opening; the usual choice when absent. */
  initialFocus?: () => HTMLElement | null;
}

interface Layer extends LayerOptions {
  opener: HTMLElement | null;
}

/** Elements beside the layers that stay usable while a dialog is open. */
const KEPT_CLASSES = ["notices", "lock-root"];
const IGNORED_TAGS = new Set(["SCRIPT", "STYLE", "LINK", "TEMPLATE", "NOSCRIPT"]);

const stack: Layer[] = [];
const madeInert = new Set<HTMLElement>();
/** Layers closed lately: when a parent closes with its child, the child's opener is gone too. */
const recentlyClosed: Layer[] = [];
let keysInstalled = false;

export function openLayers(): number {
  return stack.length;
}

export function topLayerRoot(): HTMLElement | null {
  return stack[stack.length - 1]?.root ?? null;
}

function isLocked(): boolean {
  return document.documentElement.classList.contains("locked");
}

function refreshInert(): void {
  let topDialog = -1;
  for (let i = stack.length - 1; i >= 0; i--) {
    if (stack[i]!.kind === "dialog") {
      topDialog = i;
      break;
    }
  }
  const wanted = new Set<HTMLElement>();
  if (topDialog >= 0) {
    const live = new Set(stack.slice(topDialog).map((layer) => layer.root));
    for (const child of Array.from(document.body.children)) {
      if (!(child instanceof HTMLElement) || live.has(child) || IGNORED_TAGS.has(child.tagName)) continue;
      if (KEPT_CLASSES.some((name) => child.classList.contains(name))) continue;
      wanted.add(child);
    }
  }
  for (const element of madeInert) {
    if (!wanted.has(element)) {
      element.inert = false;
      madeInert.delete(element);
    }
  }
  for (const element of wanted) {
    // One made inert by someone else stays theirs to release.
    if (element.inert && !madeInert.has(element)) continue;
    element.inert = true;
    madeInert.add(element);
  }
}

function activeElement(): HTMLElement | null {
  const active = document.activeElement;
  return active instanceof HTMLElement && active !== document.body ? active : null;
}

function focusWithoutScroll(element: HTMLElement): void {
  // A text editor given the focus through its element alone may find its
  // caret at the start (WebKitGTK puts it there); its own focus puts the caret back.
  const editor = element.classList.contains("cm-content") ? EditorView.findFromDOM(element) : null;
  if (editor) editor.focus();
  else element.focus({ preventScroll: true });
}

/** Opens a layer above the others and moves the focus into it. Returns its close function. */
export function pushLayer(options: LayerOptions): () => void {
  installKeys();
  const layer: Layer = { ...options, opener: activeElement() };
  stack.push(layer);
  refreshInert();
  const target = options.initialFocus?.() ?? initialFocusTarget(options.frame);
  focusWithoutScroll(target);
  let closed = false;
  return () => {
    if (closed) return;
    closed = true;
    removeLayer(layer);
  };
}

/**
 * The opener to go back to: when it lies in a layer that closed along with
 * this one (a dialog closing together with its confirmation), that layer's
 * opener instead.
 */
function liveOpener(layer: Layer): HTMLElement | null {
  let opener = layer.opener;
  for (let step = 0; opener !== null && step < recentlyClosed.length; step++) {
    const owner = recentlyClosed.find((closed) => closed !== layer && closed.root.contains(opener));
    if (!owner) break;
    opener = owner.opener;
  }
  return opener;
}

function removeLayer(layer: Layer): void {
  const at = stack.indexOf(layer);
  if (at < 0) return;
  const active = activeElement();
  stack.splice(at, 1);
  recentlyClosed.push(layer);
  if (recentlyClosed.length > 8) recentlyClosed.shift();
  refreshInert();
  const top = stack[stack.length - 1] ?? null;
  const choice = focusAfterClose<HTMLElement>({
    active,
    opener: liveOpener(layer),
    top: top?.root ?? null,
    isInClosedLayer: (element) => layer.root.contains(element),
    isConnected: (element) => element.isConnected && element !== document.body,
    isInert: (element) => element.closest("[inert]") !== null,
    isInTop: (element) => top?.root.contains(element) ?? false,
    firstTargetOf: () => (top ? (top.initialFocus?.() ?? initialFocusTarget(top.frame)) : document.body),
  });
  if (choice.kind === "focus") giveFocusBack(choice.element);
}

/**
 * Focuses what a closed layer hands back to. Right after the rest of the
 * window stops being inert, WebKitGTK may refuse the focus while it is still
 * busy drawing (in the first seconds after start a close can take over a
 * second to be drawn); the focus would then stay nowhere. So while nothing
 * else took it, it is asked for again on the next frames.
 */
function giveFocusBack(element: HTMLElement, tries = 3): void {
  focusWithoutScroll(element);
  if (tries <= 0 || element.contains(document.activeElement)) return;
  const depth = stack.length;
  requestAnimationFrame(() => {
    if (activeElement() !== null || !element.isConnected || element.closest("[inert]") !== null || stack.length !== depth) return;
    giveFocusBack(element, tries - 1);
  });
}

function onKeyDown(event: KeyboardEvent): void {
  const top = stack[stack.length - 1];
  if (!top || event.defaultPrevented) return;
  if (isLocked() && !top.lockExempt) return;
  if (top.onKey?.(event)) {
    event.preventDefault();
    event.stopPropagation();
    return;
  }
  if (event.key === "Escape") {
    if (event.isComposing || event.keyCode === 229) return;
    event.preventDefault();
    event.stopPropagation();
    top.requestClose();
    return;
  }
  // A menu holds the keyboard: keys it does not use reach nothing behind it.
  if (top.kind === "menu") {
    event.stopPropagation();
    return;
  }
  if (event.key === "Tab" && !event.ctrlKey && !event.altKey && !event.metaKey) {
    event.preventDefault();
    event.stopPropagation();
    const items = tabbables(top.root);
    const active = activeElement();
    // The focus may rest inside an element of the list (an editor's inner parts).
    const current = active ? (items.find((item) => item === active || item.contains(active)) ?? null) : null;
    const next = nextInCycle(items, current, event.shiftKey);
    if (next) focusWithoutScroll(next);
  }
}

function installKeys(): void {
  if (keysInstalled) return;
  keysInstalled = true;
  window.addEventListener("keydown", onKeyDown, true);
}

export { canTakeFocus };
