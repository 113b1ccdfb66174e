// The formatting bar: one tab stop, arrow keys move along it, and its buttons
// leave the focus (and the selection) in the text editor.
import { Fragment } from "preact";
import { useState } from "preact/hooks";
import { msg, shellMsg } from "../i18n";
import { IconButton } from "../kit";
import { FORMAT_BUTTONS, type FormatKind } from "./formatting";

export interface FormatBarProps {
  disabled: boolean;
  onFormat: (kind: FormatKind) => void;
}

export function FormatBar({ disabled, onFormat }: FormatBarProps) {
  const [active, setActive] = useState(0);
  const move = (event: KeyboardEvent) => {
    const last = FORMAT_BUTTONS.length - 1;
    const next =
      event.key === "ArrowRight" ? (active === last ? 0 : active + 1)
      : event.key === "ArrowLeft" ? (active === 0 ? last : active - 1)
      : event.key === "Home" ? 0
      : event.key === "End" ? last
      : null;
    if (next === null) return;
    event.preventDefault();
    setActive(next);
    const bar = event.currentTarget as HTMLElement;
    bar.querySelectorAll<HTMLButtonElement>("button")[next]?.focus();
  };
  return (
    <div class="ed-formatbar ed-column" role="toolbar" aria-label={shellMsg("ed.formatBar")} onKeyDown={move}>
      {FORMAT_BUTTONS.map((button, index) => (
        <Fragment key={button.kind}>
          {button.groupStart && <span class="ed-formatbar-sep" aria-hidden="true" />}
          <IconButton
            icon={button.kind}
            label={msg(button.label)}
            size={28}
            keepFocus
            disabled={disabled}
            tabIndex={index === active ? 0 : -1}
            onClick={() => {
              setActive(index);
              onFormat(button.kind);
            }}
          />
        </Fragment>
      ))}
    </div>
  );
}
