// The colour theme on the root element: the chosen one, or the system's,
// followed live.
import type { ThemeSetting } from "./prefs";

export type Theme = "light" | "dark";

export function resolveTheme(setting: ThemeSetting, systemDark: boolean): Theme {
  if (setting === "light" || setting === "dark") return setting;
  return systemDark ? "dark" : "light";
}

const DARK_QUERY = "(prefers-color-scheme: dark)";

/** Sets `data-theme` now and whenever the system's scheme changes; returns the stop function. */
export function applyTheme(setting: ThemeSetting, root: HTMLElement = document.documentElement): () => void {
  const query = window.matchMedia(DARK_QUERY);
  const apply = () => root.setAttribute("data-theme", resolveTheme(setting, query.matches));
  apply();
  query.addEventListener("change", apply);
  return () => query.removeEventListener("change", apply);
}
