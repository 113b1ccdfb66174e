// What the account management dialogs need from the screen that opens them.
import type { CloudAuthClient } from "../../../core/sync/authClient";
import type { AppContextValue } from "../../app";

export type SignedOutReason = "deleted" | "revoked";

export interface ManageDeps {
  /** The application context; its notices tell the outcome. */
  ctx: AppContextValue;
  /** The signed-in session's account client. */
  client: CloudAuthClient;
  /** The account's e-mail address, as the account record keeps it. */
  email: string;
  /**
   * The account is gone ("deleted") or this device lost its access
   * ("revoked"): sync must stop, and after a deletion the interface re-reads
   * its data.
   */
  onSignedOut(reason: SignedOutReason): Promise<void> | void;
  /** The key envelope now holds the new password. */
  onPasswordChanged?(envelopeVersion: number): Promise<void> | void;
  /**
   * Deletes the account and ends the local part of it (the account manager's
   * deletion); without it the client deletes the account on the server only.
   */
  deleteAccount?(args: { password: string; totp?: string }): Promise<void>;
}

/** True when the dialog changed the account (a panel showing it reloads), false when it was cancelled. */
export type ManageOutcome = Promise<boolean>;
