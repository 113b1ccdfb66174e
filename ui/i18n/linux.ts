// The texts that read differently on Linux. The catalogues keep the wording
// written for the Mac; each change here names the text it replaces, so the
// two can be read side by side (and a test keeps them in step).
import type { sharedEn } from "./catalog/shared.en";
import type { shellEn } from "./catalog/shell.en";
import type { Entry, Language } from "./types";

export interface Rewording<E extends Entry = Entry> {
  mac: E;
  linux: E;
}

type Rewordings<K extends string> = Readonly<Record<Language, Partial<Record<K, Rewording>>>>;

export const linuxShared: Rewordings<keyof typeof sharedEn> = {
  en: {},
  ru: {},
};

export const linuxShell: Rewordings<keyof typeof shellEn> = {
  en: {},
  ru: {},
};

export function withWording<T extends Readonly<Record<string, Entry>>>(
  table: T,
  changes: Partial<Record<keyof T, Rewording>>,
): T {
  const result: Record<string, Entry> = { ...table };
  for (const [key, change] of Object.entries(changes) as [string, Rewording][]) result[key] = change.linux;
  return result as T;
}
