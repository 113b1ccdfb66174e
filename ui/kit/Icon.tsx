import { ICONS, type IconName } from "./icons";

export interface IconProps {
  name: IconName;
  /** Pixels; 18 unless said. */
  size?: number;
  spin?: boolean;
  class?: string;
}

/** A decorative drawing: the control around it carries the name. */
export function Icon({ name, size = 18, spin = false, class: extra }: IconProps) {
  const shape = ICONS[name];
  const classes = ["icon", spin && "icon-spin", extra].filter(Boolean).join(" ");
  const rotate = "rotate" in shape ? shape.rotate : undefined;
  const fill = "fill" in shape ? shape.fill : undefined;
  return (
    <svg
      class={classes}
      viewBox="0 0 20 20"
      width={size}
      height={size}
      aria-hidden="true"
      focusable="false"
      fill="none"
      stroke="currentColor"
      stroke-width="1.5"
      stroke-linecap="round"
      stroke-linejoin="round"
      data-icon={name}
    >
      <g transform={rotate ? `rotate(${rotate} 10 10)` : undefined}>
        {shape.d.map((d) => (
          <path key={d} d={d} />
        ))}
        {fill?.map((d) => (
          <path key={d} d={d} fill="currentColor" />
        ))}
      </g>
    </svg>
  );
}
