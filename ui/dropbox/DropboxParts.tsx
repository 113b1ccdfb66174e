// The Dropbox pieces of the settings' account part: the offer to connect
// while nothing syncs, and, once connected, the notice after lost access and
// the note on where version history lives.
import { msg } from "../i18n";
import { Button } from "../kit";
import "./dropbox.css";

export function DropboxOffer({ onConnect }: { onConnect(): void }) {
  return (
    <div class="dropbox-section">
      <p class="settings-note">{msg("acct.dropboxSub")}</p>
      <div class="settings-buttons">
        <Button icon="refresh" onClick={onConnect}>
          {msg("acct.connectDropbox")}
        </Button>
      </div>
    </div>
  );
}

export interface DropboxConnectedNotesProps {
  /** The scheduler stopped: Dropbox no longer accepts this device's authorisation. */
  authLost: boolean;
  /** Absent in a build without an app key, which cannot connect again. */
  onReconnect?: () => void;
}

export function DropboxConnectedNotes({ authLost, onReconnect }: DropboxConnectedNotesProps) {
  return (
    <>
      {authLost && (
        <div class="dropbox-notice" role="status">
          <p>{msg("acct.authLostDropbox")}</p>
          {onReconnect && (
            <Button variant="primary" onClick={onReconnect}>
              {msg("acct.reconnectDropbox")}
            </Button>
          )}
        </div>
      )}
      <p class="settings-note">{msg("acct.dropboxHistory")}</p>
    </>
  );
}
