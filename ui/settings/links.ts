// The help destinations and outside links, opened by the host in the user's
// own browser or mail program.
import type { LanguageSetting } from "../i18n";
import type { Platform } from "../platform/types";
import { WEBSITE_BASE } from "./build";

export type HelpKind = "site" | "privacy" | "support";

/** The privacy page's language: English only when chosen, or when the system reported exactly "en". */
export function helpLanguage(setting: LanguageSetting, systemLang: string): "en" | "ru" {
  return setting === "en" || (setting === "system" && systemLang === "en") ? "en" : "ru";
}

/** Where a help link leads on the website, to show when the host cannot open it. */
export function helpAddress(kind: HelpKind, lang: "en" | "ru"): string | null {
  const prefix = lang === "en" ? "/en" : "";
  if (kind === "site") return `${WEBSITE_BASE}${prefix}/`;
  if (kind === "privacy") return `${WEBSITE_BASE}${prefix}/privacy`;
  return null;
}

export interface LinkFailure {
  /** Told as an error notice: the address, so it can be copied. */
  (text: string): void;
}

export async function openHelpLink(
  platform: Pick<Platform, "openHelp">,
  kind: HelpKind,
  lang: "en" | "ru",
  failed: LinkFailure,
): Promise<void> {
  try {
    await platform.openHelp(kind, lang);
  } catch (failure) {
    console.error("open_help failed:", failure);
    const address = helpAddress(kind, lang);
    if (address) failed(address);
  }
}
