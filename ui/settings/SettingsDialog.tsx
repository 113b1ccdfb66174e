// The settings dialog: the account, appearance, a word on encryption, the app
// lock, import and export, and the about section. Opened by the "settings"
// menu command.
import type { ComponentChildren } from "preact";
import { useId, useState } from "preact/hooks";
import { ExportPanel } from "../../importexport/dialog/ExportDialog";
import { ImportDialog } from "../../importexport/dialog/ImportDialog";
import { type ThemeSetting, useApp } from "../app";
import { type LanguageSetting, msg, shellMsg, useLanguage } from "../i18n";
import { Button, Checkbox, Dialog, SegmentedControl, Select } from "../kit";
import { AccountSection } from "../account/AccountSection";
import { LockSection } from "../lock/LockSection";
import { APP_VERSION, DEFAULT_API_URL, WEBSITE_HOST } from "./build";
import { helpLanguage, openHelpLink } from "./links";
import "./settings.css";

export interface SettingsDialogProps {
  onClose: () => void;
}

function Section({ title, children }: { title: string; children?: ComponentChildren }) {
  const id = useId();
  return (
    <section class="settings-section" aria-labelledby={id}>
      <h3 class="settings-heading" id={id}>
        {title}
      </h3>
      {children}
    </section>
  );
}

/** The server line shows only when another cloud address than the built-in one is in use. */
export function differentServer(apiUrl: string): boolean {
  const normal = (url: string) => url.replace(/\/+$/, "");
  return apiUrl !== "" && normal(apiUrl) !== normal(DEFAULT_API_URL);
}

export function SettingsDialog({ onClose }: SettingsDialogProps) {
  useLanguage();
  const app = useApp();
  const { prefs, setPrefs, services, toast } = app;
  const info = services.info;
  const themeId = useId();
  const [importing, setImporting] = useState(false);

  const themes: { value: ThemeSetting; label: string }[] = [
    { value: "system", label: msg("settings.themeSystem") },
    { value: "light", label: msg("settings.themeLight") },
    { value: "dark", label: msg("settings.themeDark") },
  ];
  const languages: { value: LanguageSetting; label: string }[] = [
    { value: "system", label: msg("settings.langSystem") },
    { value: "ru", label: "Русский" },
    { value: "en", label: "English" },
  ];

  return (
    <Dialog title={msg("settings.title")} wide class="settings" onClose={onClose}>
      <Section title={msg("acct.title")}>
        <AccountSection onCloseSettings={onClose} />
      </Section>

      <Section title={msg("settings.appearance")}>
        <div class="field field-row">
          <span class="field-label" id={themeId}>
            {shellMsg("settings.theme")}
          </span>
          <SegmentedControl
            ariaLabel={shellMsg("settings.theme")}
            value={prefs.theme}
            segments={themes}
            onChange={(theme) => setPrefs({ ...prefs, theme })}
          />
        </div>
        <Select
          label={msg("settings.language")}
          value={prefs.language}
          options={languages}
          onChange={(language) => setPrefs({ ...prefs, language })}
        />
      </Section>

      <Section title={msg("settings.encryption")}>
        <p class="settings-note">{shellMsg("acct.enc")}</p>
      </Section>

      <Section title={msg("sec.title")}>
        <LockSection />
      </Section>

      <Section title={msg("ie.title")}>
        <div>
          <Button onClick={() => setImporting(true)}>
            {shellMsg("import.menu")}
          </Button>
        </div>
        <h4 class="settings-subheading">{shellMsg("export.title")}</h4>
        <ExportPanel />
      </Section>

      <Section title={msg("settings.about")}>
        <p class="settings-version">
          {shellMsg("about.version", { version: APP_VERSION })}
          {info.cipherVersion ? ` · SQLCipher ${info.cipherVersion}` : ""}
        </p>
        <Checkbox
          label={shellMsg("update.toggle")}
          checked={prefs.checkUpdates}
          onChange={(checkUpdates) => setPrefs({ ...prefs, checkUpdates })}
          hint={shellMsg("update.note", { host: WEBSITE_HOST })}
        />
        {differentServer(info.apiUrl) && <p class="settings-server">{shellMsg("about.server", { url: info.apiUrl })}</p>}
        <div>
          <Button
            variant="link"
            onClick={() =>
              void openHelpLink(services.platform, "privacy", helpLanguage(prefs.language, info.lang), (address) =>
                toast(address, { error: true }),
              )
            }
          >
            {shellMsg("about.privacy")}
          </Button>
        </div>
      </Section>
      {importing && <ImportDialog onClose={() => setImporting(false)} />}
    </Dialog>
  );
}
