// Screens call this hook to be drawn again when the interface language changes.
import { useEffect, useState } from "preact/hooks";
import { currentLanguage, onLanguageChange } from "./language";
import type { Language } from "./types";

export function useLanguage(): Language {
  const [lang, setLang] = useState(currentLanguage);
  useEffect(() => {
    // The language may have changed between the first draw and this effect.
    setLang(currentLanguage());
    return onLanguageChange(setLang);
  }, []);
  return lang;
}
