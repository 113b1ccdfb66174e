// Settings, the about section, help links and the update notice.
export { APP_VERSION, DEFAULT_API_URL, WEBSITE_BASE, WEBSITE_HOST } from "./build";
export { type HelpKind, helpAddress, helpLanguage, openHelpLink } from "./links";
export { SettingsDialog, type SettingsDialogProps, differentServer } from "./SettingsDialog";
export { UpdateNotice, type UpdateNoticeProps } from "./UpdateNotice";
export { checkDue, checkedPage, compareVersions, offerToShow, parseVersion, readManifest, runUpdateCheck } from "./update";
