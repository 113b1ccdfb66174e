import type { Ref } from "preact";
import { Icon } from "./Icon";
import type { IconName } from "./icons";

export interface IconButtonProps {
  icon: IconName;
  /** The accessible name and the tooltip. */
  label: string;
  /** Added to the tooltip in parentheses, in the menu's form ("Ctrl+N"). */
  shortcut?: string;
  /** A toggle: announced and drawn as pressed. */
  pressed?: boolean;
  /** Opens a menu; `expanded` says whether it is open now. */
  opensMenu?: boolean;
  expanded?: boolean;
  disabled?: boolean;
  /** A press does not move the focus (the text editor keeps its selection). */
  keepFocus?: boolean;
  /** 32 in toolbars, 28 in the formatting bar and rows, 24 beside section heads. */
  size?: 32 | 28 | 24;
  iconSize?: number;
  spin?: boolean;
  danger?: boolean;
  class?: string;
  tabIndex?: number;
  autofocus?: boolean;
  buttonRef?: Ref<HTMLButtonElement>;
  onClick?: (event: MouseEvent) => void;
  onKeyDown?: (event: KeyboardEvent) => void;
}

export function tooltipText(label: string, shortcut?: string): string {
  return shortcut ? `${label} (${shortcut})` : label;
}

export function IconButton({
  icon,
  label,
  shortcut,
  pressed,
  opensMenu,
  expanded,
  disabled,
  keepFocus = false,
  size = 32,
  iconSize,
  spin,
  danger,
  class: extra,
  tabIndex,
  autofocus,
  buttonRef,
  onClick,
  onKeyDown,
}: IconButtonProps) {
  const classes = ["icon-btn", `icon-btn-${size}`, danger && "icon-btn-danger", extra].filter(Boolean).join(" ");
  return (
    <button
      ref={buttonRef}
      type="button"
      class={classes}
      aria-label={label}
      title={tooltipText(label, shortcut)}
      aria-pressed={pressed === undefined ? undefined : pressed}
      aria-haspopup={opensMenu ? "menu" : undefined}
      aria-expanded={opensMenu ? (expanded ?? false) : undefined}
      disabled={disabled}
      tabIndex={tabIndex}
      data-autofocus={autofocus ? "" : undefined}
      onMouseDown={keepFocus ? (event) => event.preventDefault() : undefined}
      onClick={onClick}
      onKeyDown={onKeyDown}
    >
      <Icon name={icon} size={iconSize ?? (size === 24 ? 16 : 18)} spin={spin} />
    </button>
  );
}
