// The interface's texts and language.
export { dateTimeFormat, formatDate, formatSize, formatTime, formatWait, localeTag } from "./format";
export {
  type LanguageListener,
  type LanguageTarget,
  currentLanguage,
  followLanguage,
  languageSetting,
  onLanguageChange,
  resolveLanguage,
  setLanguage,
} from "./language";
export { DATA_FOLDER, SHORTCUTS, type ShortcutCommand, withShortcut } from "./linux";
export { type PluralCategory, pluralCategory } from "./lookup";
export { type SharedKey, type ShellKey, msg, sharedCatalogue, shellCatalogue, shellMsg } from "./messages";
export type { Language, LanguageSetting } from "./types";
export { useLanguage } from "./useLanguage";
