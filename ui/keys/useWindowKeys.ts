// The keys the whole window answers, beside the menu's accelerators (which
// GTK handles before the page sees them): none while a dialog or the lock
// screen holds the keyboard, nor while an input method composes.
import { useEffect, useRef } from "preact/hooks";
import { keyIs } from "./keymap";

export interface WindowKeyActions {
  palette: () => void;
  shortcuts: () => void;
  cyclePanes: (backwards: boolean) => void;
}

export function useWindowKeys(actions: WindowKeyActions, listening: () => boolean): void {
  const latest = useRef({ actions, listening });
  latest.current = { actions, listening };
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.defaultPrevented || event.isComposing || event.keyCode === 229 || !latest.current.listening()) return;
      const { actions: act } = latest.current;
      if (keyIs(event, "window.palette")) act.palette();
      else if (keyIs(event, "window.shortcuts")) act.shortcuts();
      else if (keyIs(event, "window.nextPane")) act.cyclePanes(false);
      else if (keyIs(event, "window.previousPane")) act.cyclePanes(true);
      else return;
      event.preventDefault();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
}
