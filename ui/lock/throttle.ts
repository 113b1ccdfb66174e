// Wrong PINs are counted in the secret store, across restarts, and slow
// further attempts down. The wait is timed on the monotonic clock, so
// setting the system clock back does not shorten it.
import { SECRET_NAMES } from "../../core/keys/secretNames";
import { pinMatches } from "./pin";
import type { PasswordHash } from "../../core/keys/passwordHash";
import type { PinVerifier, SecretBackend } from "./settings";

export const PIN_FAILS_SECRET = SECRET_NAMES.pinFails;

/** What a count that cannot be read or stored is taken as: never unthrottled. */
export const UNKNOWN_FAILS = 5;

const FREE_ATTEMPTS = 5;
const FIRST_WAIT_MS = 30_000;
const LONGEST_WAIT_MS = 3_600_000;

/** The wait after a wrong attempt that brought the count to `fails`. */
export function backoffMs(fails: number): number {
  if (fails < FREE_ATTEMPTS) return 0;
  return Math.min(FIRST_WAIT_MS * 2 ** (fails - FREE_ATTEMPTS), LONGEST_WAIT_MS);
}

/** Absent, not JSON, or not a whole number above 0: none. */
export function readFails(text: string | null): number {
  if (text === null) return 0;
  try {
    const value: unknown = (JSON.parse(text) as { fails?: unknown } | null)?.fails;
    return typeof value === "number" && Number.isInteger(value) && value > 0 ? value : 0;
  } catch {
    return 0;
  }
}

export type AttemptResult = "ok" | "wrong" | "wait";

export interface ThrottleDeps {
  secrets: SecretBackend;
  /** The monotonic clock, in milliseconds. */
  now: () => number;
  hash?: PasswordHash;
}

export class PinThrottle {
  /** Unarmed, the wait never ends: no attempt before the count was read. */
  private waitEnds = Number.POSITIVE_INFINITY;

  constructor(private readonly deps: ThrottleDeps) {}

  private async storedFails(): Promise<number> {
    try {
      return readFails(await this.deps.secrets.get(PIN_FAILS_SECRET));
    } catch {
      return UNKNOWN_FAILS;
    }
  }

  /** Imposes the wait of the stored count again, from now. */
  async arm(): Promise<void> {
    const fails = await this.storedFails();
    this.waitEnds = this.deps.now() + backoffMs(fails);
  }

  get armed(): boolean {
    return this.waitEnds !== Number.POSITIVE_INFINITY;
  }

  /** Milliseconds left to wait; infinite while unarmed. */
  remainingMs(): number {
    if (!this.armed) return Number.POSITIVE_INFINITY;
    return Math.max(0, this.waitEnds - this.deps.now());
  }

  /** Whole seconds left, rounded up; 1 while unarmed. */
  waitSec(): number {
    return this.armed ? Math.ceil(this.remainingMs() / 1000) : 1;
  }

  async attempt(verifier: PinVerifier, pin: string): Promise<AttemptResult> {
    if (this.remainingMs() > 0) return "wait";
    const right = await pinMatches(verifier, pin, this.deps.hash);
    const fails = right ? 0 : (await this.storedFails()) + 1;
    let counted = fails;
    try {
      await this.deps.secrets.set(PIN_FAILS_SECRET, JSON.stringify({ fails }));
    } catch {
      counted = Math.max(fails, UNKNOWN_FAILS);
    }
    if (right) {
      this.waitEnds = this.deps.now();
      return "ok";
    }
    this.waitEnds = this.deps.now() + backoffMs(counted);
    return "wrong";
  }
}
