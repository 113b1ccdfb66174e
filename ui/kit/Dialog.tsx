// The modal dialog: drawn above everything on a dimmed background, holding
// the keyboard until it closes, then handing the focus back.
import type { ComponentChildren } from "preact";
import { createPortal } from "preact/compat";
import { useId, useLayoutEffect, useRef, useState } from "preact/hooks";
import { msg, useLanguage } from "../i18n";
import { IconButton } from "./IconButton";
import { pushLayer } from "./layers";

export interface DialogProps {
  title: string;
  children?: ComponentChildren;
  footer?: ComponentChildren;
  /** 720 px instead of 440. */
  wide?: boolean;
  /** A press on the dimmed background closes the dialog (the default). */
  closeOnScrim?: boolean;
  /** Stays usable above the lock screen. */
  lockExempt?: boolean;
  /** False while work runs that must not be cut short. */
  closable?: boolean;
  /** Confirmations of danger are announced as alerts. */
  role?: "dialog" | "alertdialog";
  /** The id of the text that says what the dialog is about. */
  describedBy?: string;
  class?: string;
  onClose: () => void;
}

export function Dialog({
  title,
  children,
  footer,
  wide = false,
  closeOnScrim = true,
  lockExempt = false,
  closable = true,
  role = "dialog",
  describedBy,
  class: extra,
  onClose,
}: DialogProps) {
  useLanguage();
  const titleId = useId();
  const [root] = useState(() => {
    const element = document.createElement("div");
    element.className = lockExempt ? "layer lock-exempt" : "layer";
    return element;
  });
  const frame = useRef<HTMLDivElement>(null);
  const pressedOnScrim = useRef(false);
  // The latest wishes, read by the key handler of the layer stack.
  const latest = useRef({ closable, onClose });
  latest.current = { closable, onClose };
  const close = () => {
    if (latest.current.closable) latest.current.onClose();
  };

  useLayoutEffect(() => {
    document.body.appendChild(root);
    const remove = pushLayer({ root, frame: frame.current!, kind: "dialog", lockExempt, requestClose: close });
    return () => {
      remove();
      root.remove();
    };
  }, []);

  const classes = ["modal", wide && "modal-wide", extra].filter(Boolean).join(" ");
  return createPortal(
    <div
      class="scrim"
      onPointerDown={(event) => {
        pressedOnScrim.current = event.target === event.currentTarget;
      }}
      onClick={(event) => {
        if (closeOnScrim && pressedOnScrim.current && event.target === event.currentTarget) close();
        pressedOnScrim.current = false;
      }}
    >
      <div
        ref={frame}
        class={classes}
        role={role}
        aria-modal="true"
        aria-labelledby={titleId}
        aria-describedby={describedBy}
        tabIndex={-1}
      >
        <header class="modal-header">
          <h2 class="modal-title" id={titleId}>
            {title}
          </h2>
          <IconButton icon="close" label={msg("common.close")} shortcut="Esc" disabled={!closable} onClick={close} />
        </header>
        <div class="modal-body">{children}</div>
        {footer && <footer class="modal-footer">{footer}</footer>}
      </div>
    </div>,
    root,
  );
}
