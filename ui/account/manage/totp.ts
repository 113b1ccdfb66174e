// The two-factor secret as an authenticator app takes it: a key URI for the
// QR code, and the Base32 text in groups for typing it in by hand.

export const TOTP_ISSUER = "Inkwarden";

/** The secret as Base32 without blanks or padding, in capitals. */
export function normalizeSecret(secret: string): string {
  return secret.replace(/[\s=]/g, "").toUpperCase();
}

/** Groups of four, blank between them, easier to type and to compare. */
export function groupSecret(secret: string): string {
  return normalizeSecret(secret).replace(/(.{4})(?=.)/g, "$1 ");
}

/**
 * The key URI authenticator apps read from a QR code: the issuer and the
 * account in the label and the issuer again as a parameter (older apps read
 * only one of the two), with the service's code settings spelt out: SHA-1,
 * six digits, thirty seconds.
 */
export function otpauthUri(secret: string, account: string, issuer = TOTP_ISSUER): string {
  const label = `${encodeURIComponent(issuer)}:${encodeURIComponent(account.trim())}`;
  const query = [
    `secret=${normalizeSecret(secret)}`,
    `issuer=${encodeURIComponent(issuer)}`,
    "algorithm=SHA1",
    "digits=6",
    "period=30",
  ].join("&");
  return `otpauth://totp/${label}?${query}`;
}
