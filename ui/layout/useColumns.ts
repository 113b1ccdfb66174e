// The window's width and the column widths the user set: a new width shows
// at once and reaches the preferences 300 ms after the last change, so a
// drag or a held arrow key writes once.
import { useEffect, useRef, useState } from "preact/hooks";
import type { UiPrefs } from "../app/prefs";
import { type ColumnLayout, type ColumnName, columnLayout } from "./columns";

export const SAVE_DELAY_MS = 300;

export function useWindowWidth(): number {
  const [width, setWidth] = useState(() => window.innerWidth);
  useEffect(() => {
    const update = () => setWidth(window.innerWidth);
    window.addEventListener("resize", update);
    update();
    return () => window.removeEventListener("resize", update);
  }, []);
  return width;
}

/** A width not yet stored; null removes the stored one. */
type Overrides = Partial<Record<ColumnName, number | null>>;

export interface ColumnControl {
  layout: ColumnLayout;
  /** Shows a width; `commit` also stores it. */
  set(name: ColumnName, width: number, commit: boolean): void;
  /** Back to the default width. */
  reset(name: ColumnName): void;
  /** Stores the last set widths now, when a drag ends without moving. */
  commit(): void;
}

const PREF_KEY = { side: "sideWidth", list: "listWidth" } as const;

export function useColumns(windowWidth: number, prefs: UiPrefs, setPrefs: (next: UiPrefs) => void): ColumnControl {
  const [overrides, setOverrides] = useState<Overrides>({});
  const latest = useRef({ prefs, setPrefs, overrides });
  latest.current = { prefs, setPrefs, overrides };
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const dirty = useRef(false);

  const save = () => {
    timer.current = null;
    if (!dirty.current) return;
    dirty.current = false;
    const { prefs: current, overrides: pending } = latest.current;
    const next: UiPrefs = { ...current };
    for (const name of ["side", "list"] as const) {
      const value = pending[name];
      if (value === undefined) continue;
      if (value === null) delete next[PREF_KEY[name]];
      else next[PREF_KEY[name]] = value;
    }
    latest.current.setPrefs(next);
    setOverrides({});
  };
  const scheduleSave = () => {
    dirty.current = true;
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = setTimeout(save, SAVE_DELAY_MS);
  };
  // A change still waiting is written when the window goes.
  useEffect(
    () => () => {
      if (timer.current !== null) {
        clearTimeout(timer.current);
        save();
      }
    },
    [],
  );

  const stored = (name: ColumnName): number | undefined => {
    const value = overrides[name];
    if (value === null) return undefined;
    return value ?? prefs[PREF_KEY[name]];
  };

  const update = (name: ColumnName, value: number | null) => {
    latest.current.overrides = { ...latest.current.overrides, [name]: value };
    setOverrides(latest.current.overrides);
  };

  return {
    layout: columnLayout(windowWidth, { side: stored("side"), list: stored("list") }),
    set(name, width, commit) {
      update(name, width);
      if (commit) scheduleSave();
    },
    reset(name) {
      update(name, null);
      scheduleSave();
    },
    commit: scheduleSave,
  };
}
