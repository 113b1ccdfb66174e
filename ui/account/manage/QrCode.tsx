// A QR code drawn as one SVG path: dark modules on a white square with the
// quiet zone scanners need, in either theme (a camera reads dark on light).
import encodeQR from "qr";
import { useMemo } from "preact/hooks";

// Modules of white around the code, as the standard asks.
const QUIET_ZONE = 4;

/** The dark modules, quiet zone included, row by row. */
export function qrModules(text: string): boolean[][] {
  return encodeQR(text, "raw", { ecc: "medium", border: QUIET_ZONE });
}

/** The path of the dark modules, one unit square each. */
export function qrPath(modules: readonly (readonly boolean[])[]): string {
  const parts: string[] = [];
  modules.forEach((row, y) => {
    row.forEach((dark, x) => {
      if (dark) parts.push(`M${x} ${y}h1v1h-1z`);
    });
  });
  return parts.join("");
}

export interface QrCodeProps {
  text: string;
  /** The accessible name of the picture. */
  label: string;
  size?: number;
}

export function QrCode({ text, label, size = 168 }: QrCodeProps) {
  const { path, extent } = useMemo(() => {
    const modules = qrModules(text);
    return { path: qrPath(modules), extent: modules.length };
  }, [text]);
  return (
    <svg
      class="qr-code"
      role="img"
      aria-label={label}
      width={size}
      height={size}
      viewBox={`0 0 ${extent} ${extent}`}
      shape-rendering="crispEdges"
    >
      <rect width={extent} height={extent} fill="#fff" />
      <path d={path} fill="#000" />
    </svg>
  );
}
