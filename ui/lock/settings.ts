// The lock settings: one JSON record in the secret store, the PIN verifier
// among its members. Members this program does not know are kept and written
// back, so a newer client's choices survive.
import { SECRET_NAMES } from "../../core/keys/secretNames";

export const SECURITY_SECRET = SECRET_NAMES.security;

export interface PinVerifier {
  salt: string;
  hash: string;
  ops: number;
  mem: number;
  /** The number of digits. */
  len: number;
}

export interface LockSettings {
  pin: PinVerifier | null;
  autoLockSec: number;
  /** Carried along; this program offers no biometric unlock. */
  biometrics: boolean;
  /** Carried along; it has no effect here. */
  blockScreenshots: boolean;
  [other: string]: unknown;
}

export const DEFAULT_LOCK_SETTINGS: Readonly<LockSettings> = Object.freeze({
  pin: null,
  autoLockSec: 60,
  biometrics: false,
  blockScreenshots: false,
});

export interface SecretBackend {
  get(name: string): Promise<string | null>;
  set(name: string, value: string): Promise<void>;
}

function isVerifier(value: unknown): value is PinVerifier {
  if (value === null || typeof value !== "object") return false;
  const v = value as Record<string, unknown>;
  return (
    typeof v.salt === "string" &&
    typeof v.hash === "string" &&
    typeof v.ops === "number" &&
    typeof v.mem === "number" &&
    typeof v.len === "number"
  );
}

/** No value or one that is not JSON gives the defaults; else the defaults overlaid with what is stored. */
export function readLockSettings(text: string | null): LockSettings {
  if (text === null) return { ...DEFAULT_LOCK_SETTINGS };
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return { ...DEFAULT_LOCK_SETTINGS };
  }
  if (parsed === null || typeof parsed !== "object" || Array.isArray(parsed)) return { ...DEFAULT_LOCK_SETTINGS };
  const settings = { ...DEFAULT_LOCK_SETTINGS, ...(parsed as Record<string, unknown>) } as LockSettings;
  // A verifier that cannot be checked against would lock the window for
  // good; it reads as no PIN, like a record that cannot be read at all.
  if (!isVerifier(settings.pin)) settings.pin = null;
  return settings;
}

/** A failing store fails the caller: start-up stops rather than run without a lock it cannot see. */
export async function loadLockSettings(secrets: SecretBackend): Promise<LockSettings> {
  return readLockSettings(await secrets.get(SECURITY_SECRET));
}

export function saveLockSettings(secrets: SecretBackend, settings: LockSettings): Promise<void> {
  return secrets.set(SECURITY_SECRET, JSON.stringify(settings));
}

export const AUTO_LOCK_CHOICES = [0, 60, 300, 900] as const;
export type AutoLockChoice = (typeof AUTO_LOCK_CHOICES)[number];

/** The offered time nearest to the stored one; a value that is not a positive number shows as "Immediately". */
export function nearestAutoLock(stored: unknown): AutoLockChoice {
  if (typeof stored !== "number" || !Number.isFinite(stored) || stored <= 0) return 0;
  let best: AutoLockChoice = 0;
  for (const choice of AUTO_LOCK_CHOICES) {
    if (Math.abs(choice - stored) < Math.abs(best - stored)) best = choice;
  }
  return best;
}
