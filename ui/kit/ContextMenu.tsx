// Context menus: opened at the pointer or, by keyboard, at the focused row;
// arrow keys, Home and End move, Enter chooses, Escape and Tab leave. A press
// elsewhere, scrolling or leaving the window closes them.
import { createPortal } from "preact/compat";
import { useLayoutEffect, useRef, useState } from "preact/hooks";
import { Icon } from "./Icon";
import { pushLayer } from "./layers";
import { isContextMenuKey, placeMenu } from "./menuPlacement";

export interface MenuAction {
  label: string;
  run: () => void;
  danger?: boolean;
  /** A check mark column appears when any item has this. */
  checked?: boolean;
  /** Shown at the right, such as a shortcut ("Ctrl+N"). */
  hint?: string;
  disabled?: boolean;
}

export type MenuItem = MenuAction | { separator: true };

const isAction = (item: MenuItem): item is MenuAction => !("separator" in item);

export interface ContextMenuProps {
  x: number;
  y: number;
  items: readonly MenuItem[];
  /** Names the menu for assistive technology. */
  label?: string;
  /** Opened by keyboard: the first item takes the focus at once. */
  focusFirst?: boolean;
  onClose: () => void;
}

export function ContextMenu({ x, y, items, label, focusFirst = false, onClose }: ContextMenuProps) {
  const [root] = useState(() => {
    const element = document.createElement("div");
    element.className = "layer layer-menu";
    return element;
  });
  const menu = useRef<HTMLDivElement>(null);
  const remove = useRef<() => void>(() => undefined);
  const latest = useRef({ items, onClose });
  latest.current = { items, onClose };

  const entries = () => Array.from(menu.current?.querySelectorAll<HTMLElement>(".menu-item:not([disabled])") ?? []);
  const close = () => {
    remove.current();
    latest.current.onClose();
  };
  const choose = (item: MenuAction) => {
    if (item.disabled) return;
    // Closed first, so whatever the item opens finds the focus back where it was.
    close();
    item.run();
  };

  const onKey = (event: KeyboardEvent): boolean => {
    const list = entries();
    const at = list.indexOf(document.activeElement as HTMLElement);
    const focusAt = (index: number) => list[index]?.focus();
    switch (event.key) {
      case "ArrowDown":
        focusAt(at < 0 ? 0 : (at + 1) % list.length);
        return true;
      case "ArrowUp":
        focusAt(at < 0 ? list.length - 1 : (at - 1 + list.length) % list.length);
        return true;
      case "Home":
      case "PageUp":
        focusAt(0);
        return true;
      case "End":
      case "PageDown":
        focusAt(list.length - 1);
        return true;
      case "Enter":
      case " ": {
        const index = Number(list[at]?.dataset.index);
        const item = latest.current.items[index];
        if (item && isAction(item)) choose(item);
        return true;
      }
      case "Tab":
        close();
        return true;
      default:
        // The menu keys again, on the open menu, close it as they would a native one.
        if (isContextMenuKey(event)) {
          close();
          return true;
        }
        return false;
    }
  };

  useLayoutEffect(() => {
    document.body.appendChild(root);
    const frame = menu.current!;
    // Placed before anything is focused: a hidden menu cannot take the focus.
    const place = placeMenu(
      { x, y },
      { width: frame.offsetWidth, height: frame.offsetHeight },
      { width: window.innerWidth, height: window.innerHeight },
    );
    frame.style.left = `${place.left}px`;
    frame.style.top = `${place.top}px`;
    frame.style.visibility = "";
    remove.current = pushLayer({
      root,
      frame,
      kind: "menu",
      requestClose: close,
      onKey,
      initialFocus: () => (focusFirst ? (entries()[0] ?? frame) : frame),
    });
    const pressedOutside = (event: Event) => {
      if (!root.contains(event.target as Node)) close();
    };
    const scrolled = (event: Event) => {
      if (!root.contains(event.target as Node)) close();
    };
    document.addEventListener("pointerdown", pressedOutside, true);
    document.addEventListener("wheel", scrolled, { capture: true, passive: true });
    window.addEventListener("blur", close);
    window.addEventListener("resize", close);
    // Scroll events are sent with the next frame: one from bringing the row
    // into view just before the menu opened must not close it.
    let frame2 = 0;
    const frame1 = requestAnimationFrame(() => {
      frame2 = requestAnimationFrame(() => document.addEventListener("scroll", scrolled, true));
    });
    return () => {
      cancelAnimationFrame(frame1);
      cancelAnimationFrame(frame2);
      document.removeEventListener("pointerdown", pressedOutside, true);
      document.removeEventListener("scroll", scrolled, true);
      document.removeEventListener("wheel", scrolled, true);
      window.removeEventListener("blur", close);
      window.removeEventListener("resize", close);
      remove.current();
      root.remove();
    };
  }, []);

  const checks = items.some((item) => isAction(item) && item.checked !== undefined);
  return createPortal(
    <div
      ref={menu}
      class={checks ? "context-menu context-menu-checks" : "context-menu"}
      role="menu"
      aria-label={label}
      tabIndex={-1}
      style={{ left: `${x}px`, top: `${y}px`, visibility: "hidden" }}
      onContextMenu={(event) => event.preventDefault()}
    >
      {items.map((item, index) =>
        isAction(item) ? (
          <button
            key={index}
            type="button"
            class={item.danger ? "menu-item menu-item-danger" : "menu-item"}
            role={item.checked === undefined ? "menuitem" : "menuitemcheckbox"}
            aria-checked={item.checked}
            tabIndex={-1}
            disabled={item.disabled}
            data-index={index}
            onPointerMove={(event) => {
              if (document.activeElement !== event.currentTarget) event.currentTarget.focus();
            }}
            onClick={() => choose(item)}
          >
            {checks && <span class="menu-check">{item.checked && <Icon name="check" size={16} />}</span>}
            <span class="menu-label">{item.label}</span>
            {item.hint && <span class="menu-hint">{item.hint}</span>}
          </button>
        ) : (
          <div key={index} class="menu-separator" role="separator" />
        ),
      )}
    </div>,
    root,
  );
}
