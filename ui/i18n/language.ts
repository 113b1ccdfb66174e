// The interface language: one value for the whole page, with listeners so
// that screens redraw when it changes.
import type { Language, LanguageSetting } from "./types";

export type LanguageListener = (lang: Language) => void;

let current: Language = "en";
const listeners = new Set<LanguageListener>();

export function currentLanguage(): Language {
  return current;
}

/** Sets the language; listeners hear only of a real change. */
export function setLanguage(lang: Language): void {
  if (lang === current) return;
  current = lang;
  for (const listener of [...listeners]) {
    try {
      listener(lang);
    } catch (error) {
      // One broken screen must not keep the others in the old language.
      console.error(error);
    }
  }
}

export function onLanguageChange(listener: LanguageListener): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

const RUSSIAN_SPEAKING = ["ru", "uk", "be", "kk"];
const PREFERRED = new RegExp(`^(?:${RUSSIAN_SPEAKING.join("|")})(?![a-z0-9])`, "i");

function browserLanguages(): readonly string[] {
  return typeof navigator === "undefined" ? [] : (navigator.languages ?? [navigator.language]);
}

/** Reads a stored setting; anything but `en` or `ru` means the system's choice. */
export function languageSetting(value: unknown): LanguageSetting {
  return value === "en" || value === "ru" ? value : "system";
}

/**
 * The language to show for a setting. With `system`, the webview's preferred
 * languages decide first; then the language the host reported at start.
 */
export function resolveLanguage(
  setting: unknown,
  systemLanguage: string,
  preferred: readonly string[] = browserLanguages(),
): Language {
  const chosen = languageSetting(setting);
  if (chosen !== "system") return chosen;
  if (preferred.some((tag) => PREFERRED.test(tag))) return "ru";
  const primary = systemLanguage.split(/[-_.@]/, 1)[0]!.toLowerCase();
  return RUSSIAN_SPEAKING.includes(primary) ? "ru" : "en";
}

export interface LanguageTarget {
  /** The page's root element, which carries the `lang` attribute. */
  root?: { setAttribute(name: string, value: string): void } | null;
  /** The host, whose menu follows the page's language. */
  host?: { setMenuLanguage(lang: string): Promise<void> } | null;
}

const following = new Map<object, { holders: number; stop: () => void }>();

/**
 * Keeps the root element's `lang` attribute and the host's menu in the
 * interface language: at once (the host built its menu in the system's
 * language, which may not be this one) and after every change. Start-up and
 * the screens may both ask for the same host; it is told once per change.
 */
export function followLanguage(target: LanguageTarget): () => void {
  const root = target.root === undefined ? defaultRoot() : target.root;
  const key = target.host ?? root;
  if (!key) return () => undefined;
  const existing = following.get(key);
  if (existing) {
    existing.holders += 1;
    return release(key);
  }
  const apply = (lang: Language) => {
    root?.setAttribute("lang", lang);
    if (!target.host) return;
    try {
      // Should the host fail to rebuild its menu, the menu keeps its old
      // labels; the page itself is in the new language already.
      target.host.setMenuLanguage(lang).catch(() => undefined);
    } catch {
      // Likewise for a host that fails before answering.
    }
  };
  apply(current);
  following.set(key, { holders: 1, stop: onLanguageChange(apply) });
  return release(key);
}

function release(key: object): () => void {
  let released = false;
  return () => {
    const entry = following.get(key);
    if (released || !entry) return;
    released = true;
    entry.holders -= 1;
    if (entry.holders > 0) return;
    entry.stop();
    following.delete(key);
  };
}

function defaultRoot(): LanguageTarget["root"] {
  return typeof document === "undefined" ? null : document.documentElement;
}
