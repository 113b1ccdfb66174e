// What the Dropbox dialog says about a failure; null where it says nothing
// (the user cancelled, in the browser or here).
import { DropboxOtherAccountError } from "../../core/dropbox/connection";
import {
  AppError,
  DropboxCancelledError,
  DropboxPortsBusyError,
  DropboxTimeoutError,
  NetworkError,
  WrongCredentialsError,
} from "../../core/errors";
import { msg, shellMsg } from "../i18n";

/** A failure's own words: the catalogue's where it has some, else the message. */
export function describeFailure(failure: unknown): string {
  if (failure instanceof WrongCredentialsError) return msg("err.wrongPassword");
  if (failure instanceof DropboxOtherAccountError) return msg("acct.dropboxOther");
  if (failure instanceof NetworkError) return msg("err.network");
  if (failure instanceof Error) return failure.message;
  return String(failure);
}

export function connectFailureText(failure: unknown): string | null {
  if (failure instanceof DropboxCancelledError) return null;
  if (failure instanceof AppError && failure.message === "dropbox connection was cancelled") return null;
  if (failure instanceof DropboxTimeoutError) return shellMsg("dropbox.timeout");
  if (failure instanceof DropboxPortsBusyError) return shellMsg("dropbox.portsBusy");
  if (failure instanceof DropboxOtherAccountError) return msg("acct.dropboxOther");
  return `${msg("acct.dropboxFailed")}. ${describeFailure(failure)}`;
}
