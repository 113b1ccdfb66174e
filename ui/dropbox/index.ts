// Dropbox in the interface: the settings' pieces, the connection dialog and
// the link start-up makes.
export { DropboxDialog, type DropboxConnector, type DropboxDialogProps } from "./DropboxDialog";
export { DropboxConnectedNotes, DropboxOffer } from "./DropboxParts";
export { type DropboxLink, type DropboxSettings, createDropboxLink } from "./service";
