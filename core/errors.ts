// Every error the page raises derives from AppError, so a screen can tell its
// own failures (shown through the catalogue) from programming faults. The
// message is short lower-case English for logs and "Technical details".
// Names are set by hand: the minifier renames classes, and the name is what
// logs and error handling compare.

export class AppError extends Error {
  constructor(message: string, options?: { cause?: unknown }) {
    super(message, options);
    this.name = "AppError";
  }
}

export class NetworkError extends AppError {
  readonly status: number | undefined;

  constructor(message: string, options?: { status?: number; cause?: unknown }) {
    super(message, options?.cause === undefined ? undefined : { cause: options.cause });
    this.name = "NetworkError";
    this.status = options?.status;
  }
}

/** Stored or received data is damaged: it cannot be what any version wrote. */
export class CorruptDataError extends AppError {
  constructor(message: string, options?: { cause?: unknown }) {
    super(message, options);
    this.name = "CorruptDataError";
  }
}

/** The data may be valid, but for a newer version of the program. */
export class UnsupportedFormatError extends AppError {
  constructor(message: string, options?: { cause?: unknown }) {
    super(message, options);
    this.name = "UnsupportedFormatError";
  }
}

/** An item an operation needs does not exist, or no longer as that kind. */
export class NotFoundError extends AppError {
  constructor(message: string, options?: { cause?: unknown }) {
    super(message, options);
    this.name = "NotFoundError";
  }
}

/** A password or recovery key did not open what it was meant to open. */
export class WrongCredentialsError extends AppError {
  constructor(message: string, options?: { cause?: unknown }) {
    super(message, options);
    this.name = "WrongCredentialsError";
  }
}

/** Typed recovery key text is not in the form the program writes. */
export class InvalidRecoveryKeyError extends AppError {
  constructor(message: string, options?: { cause?: unknown }) {
    super(message, options);
    this.name = "InvalidRecoveryKeyError";
  }
}

/** A key envelope was to be created where one is already stored. */
export class EnvelopeExistsError extends AppError {
  constructor(message: string, options?: { cause?: unknown }) {
    super(message, options);
    this.name = "EnvelopeExistsError";
  }
}

/** A key envelope was to be opened where none is stored. */
export class NoEnvelopeError extends AppError {
  constructor(message: string, options?: { cause?: unknown }) {
    super(message, options);
    this.name = "NoEnvelopeError";
  }
}

/** An attachment is bigger than the program stores or syncs. */
export class AttachmentTooLargeError extends AppError {
  readonly maxBytes: number;

  constructor(maxBytes: number) {
    super(`attachment is larger than ${maxBytes} bytes`);
    this.name = "AttachmentTooLargeError";
    this.maxBytes = maxBytes;
  }
}

/**
 * A master key switch stopped because some attachments opened under neither
 * key. `key` and `count` pick the catalogue text; the message is its English
 * form, as start-up shows it before any language is chosen.
 */
export class RekeyFailedError extends AppError {
  readonly key = "acct.rekeyFailed";
  readonly count: number;

  constructor(count: number) {
    super(
      count === 1
        ? "Couldn’t re-encrypt 1 attachment, so the encryption key wasn’t changed. Your notes on this device are untouched."
        : `Couldn’t re-encrypt ${count} attachments, so the encryption key wasn’t changed. Your notes on this device are untouched.`,
    );
    this.name = "RekeyFailedError";
    this.count = count;
  }
}

/** A refusal of a server that is not a network fault. */
export class ApiError extends AppError {
  readonly status: number;
  readonly code: string;
  readonly details: Readonly<Record<string, unknown>>;

  constructor(status: number, code: string, message?: string, details: Record<string, unknown> = {}) {
    super(message ?? `API error ${status}: ${code}`);
    this.name = "ApiError";
    this.status = status;
    this.code = code;
    this.details = details;
  }
}

/** Attachments are paused until `resetAt`; items keep syncing. */
export class TrafficLimitError extends ApiError {
  readonly resetAt: number;

  constructor(status: number, code: string, resetAt: number, message?: string, details: Record<string, unknown> = {}) {
    super(status, code, message, details);
    this.name = "TrafficLimitError";
    this.resetAt = resetAt;
  }
}

/** All sync is paused until `resetAt`; the service may be asked again after `retryAfterSec`. */
export class TrafficHardLimitError extends ApiError {
  readonly resetAt: number;
  readonly retryAfterSec: number;

  constructor(resetAt: number, retryAfterSec: number, message?: string, details: Record<string, unknown> = {}) {
    super(429, "traffic_limit", message, details);
    this.name = "TrafficHardLimitError";
    this.resetAt = resetAt;
    this.retryAfterSec = retryAfterSec;
  }
}

/** Sign-in found the account's devices all taken; `devices` as the server listed them. */
export class DeviceLimitError extends ApiError {
  readonly devices: readonly unknown[];
  readonly maxDevices: number;

  constructor(devices: readonly unknown[], maxDevices: number, message?: string, details: Record<string, unknown> = {}) {
    super(403, "device_limit", message, details);
    this.name = "DeviceLimitError";
    this.devices = devices;
    this.maxDevices = maxDevices;
  }
}

/** A server's answer lacks what the client relies on. */
export class ProtocolError extends AppError {
  constructor(message: string, options?: { cause?: unknown }) {
    super(message, options);
    this.name = "ProtocolError";
  }
}

/** Dropbox asks to slow down (429, 503; 408 at the token endpoint); the run is tried again later. */
export class DropboxBusyError extends NetworkError {
  constructor(status: number) {
    super(`dropbox busy ${status}`, { status });
    this.name = "DropboxBusyError";
  }
}

/** The user (or a newer attempt) ended a Dropbox authorisation before it finished. */
export class DropboxCancelledError extends AppError {
  constructor(message = "dropbox authorization was cancelled") {
    super(message);
    this.name = "DropboxCancelledError";
  }
}

/** Nobody came back from the browser while the loopback receiver waited. */
export class DropboxTimeoutError extends AppError {
  constructor() {
    super("dropbox authorization timed out");
    this.name = "DropboxTimeoutError";
  }
}

/** Every port registered as a Dropbox redirect is taken by another program. */
export class DropboxPortsBusyError extends AppError {
  constructor() {
    super("dropbox redirect ports are busy");
    this.name = "DropboxPortsBusyError";
  }
}

/** Signing out would lose changes that never reached the backend. */
export class UnsyncedChangesError extends AppError {
  readonly count: number;

  constructor(count: number) {
    super(`${count} unsynced changes`);
    this.name = "UnsyncedChangesError";
    this.count = count;
  }
}
