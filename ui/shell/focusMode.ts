// Focus mode: Shift+Ctrl+F hides the sidebar and the list (their widths stay
// as they were for when it ends) and leaves the note alone on the window;
// Escape, when nothing nearer takes it, or the same keys again end it. F3
// and Shift+F3 go through the search's words in the note from anywhere.
import { useEffect, useRef, useState } from "preact/hooks";
import { shellMsg } from "../i18n";
import { keyIs } from "../keys/keymap";

export interface FocusModeActions {
  /** A note is open: without one there is nothing to be alone with. */
  noteOpen: () => boolean;
  toast: (text: string) => void;
  /** Moves the focus into the note (the list or sidebar that had it are gone). */
  enterEditor: () => void;
  findNext: (back: boolean) => void;
}

export interface FocusMode {
  on: boolean;
  end: () => void;
}

/** A dialog, a menu or a popover holds the keyboard above the window. */
const layerOpen = () => document.querySelector("body > .layer") !== null;

export const isFocusModeKey = (event: KeyboardEvent) => keyIs(event, "note.focusMode");

export function useFocusMode(actions: FocusModeActions): FocusMode {
  const [on, setOn] = useState(false);
  const latest = useRef({ on, actions });
  latest.current = { on, actions };

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.isComposing || event.keyCode === 229 || event.defaultPrevented) return;
      const { on: active, actions: act } = latest.current;
      if (isFocusModeKey(event)) {
        event.preventDefault();
        if (event.repeat || layerOpen()) return;
        if (active) {
          setOn(false);
          return;
        }
        if (!act.noteOpen()) return;
        const outside = !document.activeElement?.closest(".col-editor");
        setOn(true);
        act.toast(shellMsg("ed.focusOn"));
        if (outside) requestAnimationFrame(() => latest.current.actions.enterEditor());
        return;
      }
      if (active && keyIs(event, "note.leaveFocus") && !layerOpen()) {
        event.preventDefault();
        setOn(false);
        return;
      }
      const step = keyIs(event, "note.nextMatch") ? "next" : keyIs(event, "note.previousMatch") ? "previous" : null;
      if (step && !layerOpen()) {
        event.preventDefault();
        act.findNext(step === "previous");
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  return { on, end: () => setOn(false) };
}
