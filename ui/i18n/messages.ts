// Lookup in the two catalogues: the shared one (with plural entries) and the
// shell one (the desktop window's own texts).
import { sharedEn } from "./catalog/shared.en";
import { sharedRu } from "./catalog/shared.ru";
import { shellEn } from "./catalog/shell.en";
import { shellRu } from "./catalog/shell.ru";
import { currentLanguage } from "./language";
import { linuxShared, linuxShell, withWording } from "./linux";
import { renderEntry } from "./lookup";
import type { Entry, Language, ParamValue, ParamsFor } from "./types";

export type SharedKey = keyof typeof sharedEn;
export type ShellKey = keyof typeof shellEn;

/** The texts as shown on this platform, per language. */
export const sharedCatalogue: Readonly<Record<Language, Readonly<Record<SharedKey, Entry>>>> = {
  en: withWording(sharedEn, linuxShared.en),
  ru: withWording(sharedRu, linuxShared.ru),
};

export const shellCatalogue: Readonly<Record<Language, Readonly<Record<ShellKey, string>>>> = {
  en: withWording(shellEn, linuxShell.en),
  ru: withWording(shellRu, linuxShell.ru),
};

// A key that reaches here unchecked (built at run time) shows as itself
// rather than breaking the screen.
function render(entry: Entry | undefined, key: string, lang: Language, params?: Record<string, ParamValue | undefined>) {
  return entry === undefined ? key : renderEntry(entry, lang, params);
}

type Params<E> = [ParamsFor<E>?];

/** A shared text in the interface language, plural form chosen by `count`, placeholders filled. */
export function msg<K extends SharedKey>(key: K, ...[params]: Params<(typeof sharedEn)[K]>): string {
  const lang = currentLanguage();
  return render(sharedCatalogue[lang][key], key, lang, params);
}

/** A text of the desktop shell in the interface language, placeholders filled. */
export function shellMsg<K extends ShellKey>(key: K, ...[params]: Params<(typeof shellEn)[K]>): string {
  const lang = currentLanguage();
  return render(shellCatalogue[lang][key], key, lang, params);
}
