// Dropbox in the interface: the settings' part, its dialogs and the link
// start-up makes.
import type { DropboxLink } from "./service";

export { DropboxDialog, type DropboxDialogProps } from "./DropboxDialog";
export { DropboxSection, type DropboxSectionProps } from "./DropboxSection";
export { RecoveryKeyDialog } from "./RecoveryKeyDialog";
export { type DropboxLink, type DropboxSettings, attachDropbox, createDropboxLink } from "./service";

/** Whether the settings have anything of Dropbox to show. */
export function showsDropbox(link: DropboxLink | undefined): link is DropboxLink {
  if (!link) return false;
  const { kind } = link.connection.state;
  return kind === "dropbox" || (kind === "none" && link.connection.configured);
}
