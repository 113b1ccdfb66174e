// The PKCE verifier and challenge (RFC 7636, method S256) and the state that
// ties the browser's return to this attempt.
import { crypto, initCrypto } from "../keys/sodium";

export interface PkceValues {
  verifier: string;
  challenge: string;
  state: string;
}

export type RandomBytes = (length: number) => Uint8Array;

function base64Url(bytes: Uint8Array): string {
  const s = crypto();
  return s.to_base64(bytes, s.base64_variants.URLSAFE_NO_PADDING);
}

export function challengeFor(verifier: string): string {
  return base64Url(crypto().crypto_hash_sha256(new TextEncoder().encode(verifier)));
}

export async function makePkce(randomBytes?: RandomBytes): Promise<PkceValues> {
  await initCrypto();
  const random = randomBytes ?? ((length: number) => crypto().randombytes_buf(length));
  const verifier = base64Url(random(32));
  return { verifier, challenge: challengeFor(verifier), state: base64Url(random(16)) };
}
