// Text fields, check boxes, selectors and segmented controls, drawn alike in
// dialogs and panes.
import type { ComponentChildren, Ref } from "preact";
import { useId, useRef } from "preact/hooks";
import { Icon } from "./Icon";
import type { IconName } from "./icons";

export interface TextFieldProps {
  label: string;
  value: string;
  onInput: (value: string) => void;
  secret?: boolean;
  numeric?: boolean;
  monospace?: boolean;
  /** The browser's fill hint; off unless a form asks for it. */
  autoComplete?: string;
  placeholder?: string;
  hint?: string;
  disabled?: boolean;
  readOnly?: boolean;
  autofocus?: boolean;
  /** Marks the field as holding a wrong value; the message is shown elsewhere. */
  invalid?: boolean;
  spellcheck?: boolean;
  inputRef?: Ref<HTMLInputElement>;
  onKeyDown?: (event: KeyboardEvent) => void;
  onFocus?: (event: FocusEvent) => void;
}

export function TextField(props: TextFieldProps) {
  const id = useId();
  const hintId = props.hint ? `${id}-hint` : undefined;
  return (
    <div class="field">
      <label class="field-label" for={id}>
        {props.label}
      </label>
      <input
        id={id}
        ref={props.inputRef}
        class={props.monospace ? "text-input mono" : "text-input"}
        // The element types pair each input type with its own attributes; both kinds share these.
        type={(props.secret ? "password" : "text") as "text"}
        inputMode={props.numeric ? "numeric" : undefined}
        autoComplete={props.autoComplete ?? "off"}
        spellcheck={props.spellcheck ?? false}
        placeholder={props.placeholder}
        value={props.value}
        disabled={props.disabled}
        readOnly={props.readOnly}
        data-autofocus={props.autofocus ? "" : undefined}
        aria-invalid={props.invalid || undefined}
        aria-describedby={hintId}
        onInput={(event) => props.onInput(event.currentTarget.value)}
        onKeyDown={props.onKeyDown}
        onFocus={props.onFocus}
      />
      {props.hint && (
        <p class="field-hint" id={hintId}>
          {props.hint}
        </p>
      )}
    </div>
  );
}

export interface CheckboxProps {
  label: string;
  checked: boolean;
  onChange: (checked: boolean) => void;
  hint?: string;
  disabled?: boolean;
}

export function Checkbox({ label, checked, onChange, hint, disabled }: CheckboxProps) {
  const id = useId();
  const hintId = hint ? `${id}-hint` : undefined;
  return (
    <div class="check">
      <span class="check-box">
        <input
          id={id}
          type="checkbox"
          class="check-input"
          checked={checked}
          disabled={disabled}
          aria-describedby={hintId}
          onChange={(event) => onChange(event.currentTarget.checked)}
        />
        <Icon name="check" size={14} class="check-mark" />
      </span>
      <span class="check-text">
        <label for={id}>{label}</label>
        {hint && (
          <span class="field-hint" id={hintId}>
            {hint}
          </span>
        )}
      </span>
    </div>
  );
}

export interface SelectOption<T extends string> {
  value: T;
  label: string;
}

export interface SelectProps<T extends string> {
  /** Shown as a label beside the selector; without it, `ariaLabel` names it. */
  label?: string;
  ariaLabel?: string;
  value: T;
  options: readonly SelectOption<T>[];
  onChange: (value: T) => void;
  disabled?: boolean;
  /** A flat button look for pane headers. */
  flat?: boolean;
  title?: string;
}

/** The system's own selector popup (right in WebKitGTK, accessible for free), dressed as a button. */
export function Select<T extends string>({ label, ariaLabel, value, options, onChange, disabled, flat, title }: SelectProps<T>) {
  const id = useId();
  const control = (
    <span class={flat ? "select select-flat" : "select"}>
      <select
        id={id}
        value={value}
        disabled={disabled}
        aria-label={label ? undefined : ariaLabel}
        title={title}
        onChange={(event) => onChange(event.currentTarget.value as T)}
      >
        {options.map((option) => (
          <option key={option.value} value={option.value}>
            {option.label}
          </option>
        ))}
      </select>
      <Icon name="chevronDown" size={16} class="select-chevron" />
    </span>
  );
  if (!label) return control;
  return (
    <div class="field field-row">
      <label class="field-label" for={id}>
        {label}
      </label>
      {control}
    </div>
  );
}

export interface Segment<T extends string> {
  value: T;
  label: string;
  icon?: IconName;
  title?: string;
}

export interface SegmentedControlProps<T extends string> {
  ariaLabel: string;
  value: T;
  segments: readonly Segment<T>[];
  onChange: (value: T) => void;
  disabled?: boolean;
}

/** One choice of a few, like GTK's linked toggle buttons; arrow keys move the choice. */
export function SegmentedControl<T extends string>({
  ariaLabel,
  value,
  segments,
  onChange,
  disabled,
}: SegmentedControlProps<T>) {
  const group = useRef<HTMLDivElement>(null);
  const move = (event: KeyboardEvent) => {
    const step = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 }[event.key];
    const edge = event.key === "Home" ? 0 : event.key === "End" ? segments.length - 1 : undefined;
    if (step === undefined && edge === undefined) return;
    event.preventDefault();
    const at = segments.findIndex((s) => s.value === value);
    const next = edge ?? (at + step! + segments.length) % segments.length;
    const segment = segments[next];
    if (!segment) return;
    onChange(segment.value);
    group.current?.querySelectorAll<HTMLButtonElement>("[role=radio]")[next]?.focus();
  };
  return (
    <div class="segmented" role="radiogroup" aria-label={ariaLabel} ref={group} onKeyDown={move}>
      {segments.map((segment) => {
        const checked = segment.value === value;
        return (
          <button
            key={segment.value}
            type="button"
            role="radio"
            aria-checked={checked}
            tabIndex={checked ? 0 : -1}
            class="segment"
            title={segment.title}
            disabled={disabled}
            onClick={() => onChange(segment.value)}
          >
            {segment.icon && <Icon name={segment.icon} size={16} />}
            <span>{segment.label}</span>
          </button>
        );
      })}
    </div>
  );
}

export interface SearchFieldProps {
  label: string;
  clearLabel: string;
  value: string;
  onInput: (value: string) => void;
  placeholder?: string;
  inputRef?: Ref<HTMLInputElement>;
  onKeyDown?: (event: KeyboardEvent) => void;
}

export function SearchField({ label, clearLabel, value, onInput, placeholder, inputRef, onKeyDown }: SearchFieldProps) {
  const own = useRef<HTMLInputElement>(null);
  const ref = (inputRef ?? own) as { current: HTMLInputElement | null };
  return (
    <div class="search-field">
      <Icon name="search" size={16} class="search-icon" />
      <input
        ref={ref}
        type="search"
        class="search-input"
        aria-label={label}
        placeholder={placeholder}
        value={value}
        autoComplete="off"
        spellcheck={false}
        onInput={(event) => onInput(event.currentTarget.value)}
        onKeyDown={onKeyDown}
      />
      {value !== "" && (
        <button
          type="button"
          class="search-clear"
          aria-label={clearLabel}
          title={clearLabel}
          tabIndex={-1}
          onMouseDown={(event) => event.preventDefault()}
          onClick={() => {
            onInput("");
            ref.current?.focus();
          }}
        >
          <Icon name="close" size={14} />
        </button>
      )}
    </div>
  );
}

export interface InlineAlertProps {
  children: ComponentChildren;
}

/** An error said in place, inside a dialog or a form. */
export function InlineAlert({ children }: InlineAlertProps) {
  return (
    <div class="inline-alert" role="alert">
      <Icon name="alert" size={16} />
      <span>{children}</span>
    </div>
  );
}
