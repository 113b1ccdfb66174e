// Argon2id parameters as envelopes carry them and servers announce them.
import { UnsupportedFormatError } from "../errors";

export interface KdfParams {
  /** Operations limit (passes). */
  ops: number;
  /** Memory limit in bytes. */
  mem: number;
}

/** What new envelopes use, and the least a credential is derived with before it is sent. */
export const DEFAULT_KDF: Readonly<KdfParams> = Object.freeze({ ops: 3, mem: 67_108_864 });

// Wider than anything this program writes, so that envelopes from devices
// tuned up or down still open, but narrow enough that a damaged or hostile
// envelope cannot make the page hash for minutes or ask for gigabytes.
const OPS_MIN = 1;
const OPS_MAX = 16;
const MEM_MIN = 8_192;
const MEM_MAX = 1_073_741_824;

export const KDF_SALT_BYTES = 16;

function within(value: unknown, min: number, max: number): boolean {
  return typeof value === "number" && Number.isInteger(value) && value >= min && value <= max;
}

export function checkKdfBounds(params: KdfParams): void {
  if (!within(params.ops, OPS_MIN, OPS_MAX) || !within(params.mem, MEM_MIN, MEM_MAX)) {
    throw new UnsupportedFormatError("unsupported KDF parameters");
  }
}

/**
 * For parameters a credential is about to be derived with and sent: a server
 * that announces weak parameters must not get a cheaply guessable proof of
 * the password.
 */
export function checkKdfMinimum(params: KdfParams, minimum: KdfParams = DEFAULT_KDF): void {
  checkKdfBounds(params);
  if (params.ops < minimum.ops || params.mem < minimum.mem) {
    throw new UnsupportedFormatError(
      `KDF parameters are weaker than the minimum (ops>=${minimum.ops}, mem>=${minimum.mem}); refusing to send credentials`,
    );
  }
}
