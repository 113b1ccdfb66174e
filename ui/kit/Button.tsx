import type { ComponentChildren, Ref } from "preact";
import { Icon } from "./Icon";
import type { IconName } from "./icons";
import { Spinner } from "./Spinner";

export type ButtonVariant = "normal" | "primary" | "danger" | "flat" | "link";

export interface ButtonProps {
  variant?: ButtonVariant;
  /** 32 px unless "small" (28 px, in rows and segmented bars). */
  size?: "normal" | "small";
  icon?: IconName;
  /** Shows a spinner in front of the text. */
  busy?: boolean;
  /** A shortcut shown after the text, in the menu's form ("Ctrl+N"). */
  shortcut?: string;
  disabled?: boolean;
  type?: "button" | "submit";
  autofocus?: boolean;
  class?: string;
  title?: string;
  tabIndex?: number;
  buttonRef?: Ref<HTMLButtonElement>;
  onClick?: (event: MouseEvent) => void;
  children?: ComponentChildren;
}

export function Button({
  variant = "normal",
  size = "normal",
  icon,
  busy = false,
  shortcut,
  disabled,
  type = "button",
  autofocus,
  class: extra,
  title,
  tabIndex,
  buttonRef,
  onClick,
  children,
}: ButtonProps) {
  const classes = ["btn", `btn-${variant}`, size === "small" && "btn-small", extra].filter(Boolean).join(" ");
  return (
    <button
      ref={buttonRef}
      type={type}
      class={classes}
      disabled={disabled}
      title={title}
      tabIndex={tabIndex}
      data-autofocus={autofocus ? "" : undefined}
      aria-busy={busy || undefined}
      onClick={onClick}
    >
      {busy ? <Spinner /> : icon && <Icon name={icon} size={16} />}
      {children !== undefined && <span class="btn-label">{children}</span>}
      {shortcut && <span class="btn-shortcut">{shortcut}</span>}
    </button>
  );
}
