// The border between two columns: a focusable separator that the pointer
// drags and the arrow keys move, announcing its width and limits.
import { useRef } from "preact/hooks";
import { shellMsg, useLanguage } from "../i18n";
import { type ColumnLimits, type ColumnName, widthForDrag, widthForKey } from "./columns";

export interface ColumnSeparatorProps {
  name: ColumnName;
  column: ColumnLimits;
  onSet(width: number, commit: boolean): void;
  onReset(): void;
}

const RESIZING_CLASS = "col-resizing";

export function ColumnSeparator({ name, column, onSet, onReset }: ColumnSeparatorProps) {
  useLanguage();
  const drag = useRef<{ pointer: number; startX: number; startWidth: number; last: number } | null>(null);
  const latest = useRef({ column, onSet });
  latest.current = { column, onSet };

  const end = (event: PointerEvent) => {
    const state = drag.current;
    if (!state || state.pointer !== event.pointerId) return;
    drag.current = null;
    document.documentElement.classList.remove(RESIZING_CLASS);
    if (state.last !== state.startWidth) latest.current.onSet(state.last, true);
  };

  return (
    <div
      class={`col-sep col-sep-${name}`}
      role="separator"
      aria-orientation="vertical"
      aria-label={shellMsg(name === "side" ? "cols.side" : "cols.list")}
      aria-valuenow={column.width}
      aria-valuemin={column.min}
      aria-valuemax={column.max}
      title={shellMsg("cols.hint")}
      tabIndex={0}
      onPointerDown={(event) => {
        if (event.button !== 0) return;
        event.preventDefault();
        (event.currentTarget as HTMLElement).setPointerCapture(event.pointerId);
        drag.current = { pointer: event.pointerId, startX: event.clientX, startWidth: column.width, last: column.width };
        document.documentElement.classList.add(RESIZING_CLASS);
      }}
      onPointerMove={(event) => {
        const state = drag.current;
        if (!state || state.pointer !== event.pointerId) return;
        const width = widthForDrag(state.startWidth, state.startX, event.clientX, latest.current.column);
        if (width === state.last) return;
        state.last = width;
        latest.current.onSet(width, false);
      }}
      onPointerUp={end}
      onPointerCancel={end}
      onLostPointerCapture={end}
      onDblClick={() => onReset()}
      onKeyDown={(event) => {
        const width = widthForKey(event, column);
        if (width === null) return;
        event.preventDefault();
        onSet(width, true);
      }}
    />
  );
}
