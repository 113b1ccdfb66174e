// The status texts in the interface language, as the status line reads them.
import type { SyncTextKey, SyncWords } from "../../core/sync/status";
import { currentLanguage, msg, shellMsg } from "../i18n";

export function syncWords(): SyncWords {
  return {
    lang: currentLanguage(),
    text: (key: SyncTextKey, params?: Record<string, string | number>) =>
      key === "sync.local"
        ? shellMsg("sync.local")
        : (msg as (k: string, p?: Record<string, string | number>) => string)(key, params),
  };
}
