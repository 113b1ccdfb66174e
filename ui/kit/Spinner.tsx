export interface SpinnerProps {
  size?: number;
  class?: string;
}

/** An arc that turns: only where a wait is long enough to need it. */
export function Spinner({ size = 16, class: extra }: SpinnerProps) {
  return (
    <svg
      class={extra ? `spinner ${extra}` : "spinner"}
      viewBox="0 0 16 16"
      width={size}
      height={size}
      aria-hidden="true"
      focusable="false"
      fill="none"
      stroke="currentColor"
      stroke-width="1.5"
      stroke-linecap="round"
    >
      <path d="M8 2.25A5.75 5.75 0 1 1 2.25 8" />
    </svg>
  );
}
