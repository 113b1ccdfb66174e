// What the account dialogs tell the user about a failure: a catalogue text
// chosen by the error's kind and code, the error's own message only where no
// text fits.
import {
  ApiError,
  DeviceLimitError,
  InvalidRecoveryKeyError,
  NetworkError,
  WrongCredentialsError,
} from "../../../core/errors";
import { type SharedKey, formatWait, msg } from "../../i18n";

const BY_CODE: Readonly<Record<string, SharedKey>> = {
  wrong_password: "err.wrongLogin",
  totp_required: "err.totpRequired",
  totp_invalid: "err.totpInvalid",
  email_taken: "err.emailTaken",
  invalid_email: "err.invalidEmail",
  unauthorized: "err.unauthorized",
  device_not_found: "err.deviceNotFound",
  totp_already_enabled: "err.totpEnabled",
  account_deleted: "err.accountDeleted",
  https_required: "err.httpsRequired",
  quota_exceeded: "err.quotaAttachments",
};

export interface DescribeOptions {
  /**
   * The user has just typed the account's password (and not the e-mail), so a
   * refused proof is a wrong password rather than a wrong e-mail or password.
   */
  passwordTyped?: boolean;
}

export function describeError(error: unknown, options: DescribeOptions = {}): string {
  if (error instanceof WrongCredentialsError) return msg("err.wrongPassword");
  if (error instanceof InvalidRecoveryKeyError) return msg("err.badRecoveryKey");
  if (error instanceof NetworkError) return msg("err.network");
  if (error instanceof DeviceLimitError) return msg("err.deviceLimit");
  if (error instanceof ApiError) {
    if (error.code === "wrong_password" && options.passwordTyped) return msg("err.wrongPassword");
    if (error.code === "too_many_attempts") {
      const wait = error.details.retryAfterSec;
      return typeof wait === "number" && Number.isFinite(wait) && wait > 0
        ? msg("err.tooManyRetry", { time: formatWait(wait) })
        : msg("err.tooMany");
    }
    const key = BY_CODE[error.code];
    return key ? msg(key) : error.message;
  }
  if (error instanceof Error) return error.message;
  return String(error);
}

/** The refusal's code, for the dialogs that act on one. */
export function apiCode(error: unknown): string | undefined {
  return error instanceof ApiError ? error.code : undefined;
}
