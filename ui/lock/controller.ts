// The lock as the application sees it: the settings, locking on demand and
// by itself, the PIN check with its throttle, and the PIN's set, change and
// removal for the settings dialogs.
import type { PasswordHash } from "../../core/keys/passwordHash";
import { shellMsg, msg } from "../i18n";
import { FormError, failureMessage } from "../kit/dialogs";
import { AutoLock, type AutoLockEnv } from "./autoLock";
import { LockFlag } from "./lockFlag";
import { isValidPin, makeVerifier } from "./pin";
import { type LockSettings, type SecretBackend, saveLockSettings } from "./settings";
import { type AttemptResult, PinThrottle } from "./throttle";

export const FLUSH_TRIES = 6;
export const FLUSH_RETRY_MS = 5_000;

export interface LockDeps {
  secrets: SecretBackend;
  flag: LockFlag;
  /** Writes every pending edit. */
  flushAll: () => Promise<void>;
  /** The monotonic clock. */
  now: () => number;
  setTimer: (run: () => void, ms: number) => unknown;
  autoLockEnv?: AutoLockEnv;
  hash?: PasswordHash;
  random?: (n: number) => Uint8Array;
}

export type LockEvent = "settings" | "locked" | "unlocked";

export class LockController {
  private current: LockSettings;
  private readonly throttle: PinThrottle;
  private readonly autoLock: AutoLock | null;
  private readonly listeners = new Set<(event: LockEvent) => void>();
  private unlockedOnce: boolean;
  /** Resolves when the edits of the latest locking were written, or given up on. */
  flushed: Promise<void> = Promise.resolve();
  /** Resolves when the first try at writing them has ended, whatever its outcome. */
  firstFlush: Promise<void> = Promise.resolve();

  constructor(
    settings: LockSettings,
    private readonly deps: LockDeps,
  ) {
    this.current = settings;
    this.throttle = new PinThrottle({ secrets: deps.secrets, now: deps.now, hash: deps.hash });
    this.autoLock = deps.autoLockEnv ? new AutoLock(deps.autoLockEnv) : null;
    // Locked before anything of the notes is built.
    this.unlockedOnce = settings.pin === null;
    deps.flag.set(settings.pin !== null);
    void this.throttle.arm().then(() => this.emit("settings"));
    this.watch();
  }

  get settings(): LockSettings {
    return this.current;
  }

  get locked(): boolean {
    return this.deps.flag.locked;
  }

  /** False until the first unlock of a page load that started locked. */
  get everUnlocked(): boolean {
    return this.unlockedOnce;
  }

  subscribe(listener: (event: LockEvent) => void): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  private emit(event: LockEvent): void {
    for (const listener of [...this.listeners]) listener(event);
  }

  /** The automatic rules run while a PIN is set and the window is unlocked. */
  private watch(): void {
    if (!this.autoLock) return;
    if (this.current.pin === null || this.locked) {
      this.autoLock.stop();
      return;
    }
    // A stored time that is not a positive number acts as it shows in the settings: at once.
    const stored = this.current.autoLockSec;
    const seconds = typeof stored === "number" && Number.isFinite(stored) && stored > 0 ? stored : 0;
    this.autoLock.start(seconds, () => void this.lockNow());
  }

  async update(next: LockSettings): Promise<void> {
    await saveLockSettings(this.deps.secrets, next);
    this.current = next;
    this.watch();
    this.emit("settings");
  }

  /** False, doing nothing, with no PIN or when already locked. */
  lockNow(): boolean {
    if (this.current.pin === null || this.locked) return false;
    this.deps.flag.set(true);
    this.watch();
    this.emit("locked");
    let firstDone = () => undefined as void;
    this.firstFlush = new Promise<void>((done) => {
      firstDone = done;
    });
    this.flushed = this.flushWithRetries(firstDone);
    return true;
  }

  private async flushWithRetries(firstDone: () => void): Promise<void> {
    for (let attempt = 1; attempt <= FLUSH_TRIES; attempt++) {
      try {
        await this.deps.flushAll();
        firstDone();
        return;
      } catch {
        if (attempt === 1) firstDone();
        if (attempt === FLUSH_TRIES) return;
        await new Promise<void>((done) => this.deps.setTimer(done, FLUSH_RETRY_MS));
      }
    }
  }

  /** Shown again: the stored count's wait is imposed anew. */
  arm(): Promise<void> {
    return this.throttle.arm();
  }

  verifyPin(pin: string): Promise<AttemptResult> {
    const verifier = this.current.pin;
    if (verifier === null) return Promise.resolve("ok");
    return this.throttle.attempt(verifier, pin);
  }

  waitSec(): number {
    return this.throttle.waitSec();
  }

  remainingMs(): number {
    return this.throttle.remainingMs();
  }

  /** From the lock screen: the right PIN switches the lock off. */
  async unlock(pin: string): Promise<AttemptResult> {
    const result = await this.verifyPin(pin);
    if (result === "ok" && this.locked) {
      this.unlockedOnce = true;
      this.deps.flag.set(false);
      this.watch();
      this.emit("unlocked");
    }
    return result;
  }

  // The settings dialogs: each fails with the message to show in the form.

  private checkNewPin(pin: string, repeat: string): void {
    if (!isValidPin(pin)) throw new FormError(shellMsg("lock.digits"));
    if (repeat !== pin) throw new FormError(msg("sec.pinMismatch"));
  }

  private async checkCurrentPin(pin: string): Promise<void> {
    const result = await this.verifyPin(pin);
    if (result === "ok") return;
    if (result === "wait") throw new FormError(msg("lock.wait", { n: this.waitSec() }));
    throw new FormError(this.remainingMs() > 0 ? msg("lock.tooMany") : msg("sec.wrongPin"));
  }

  private async store(next: LockSettings): Promise<void> {
    try {
      await this.update(next);
    } catch (failure) {
      throw new FormError(shellMsg("lock.saveFailed", { message: failureMessage(failure) }));
    }
  }

  async setPin(pin: string, repeat: string): Promise<void> {
    this.checkNewPin(pin, repeat);
    const verifier = await makeVerifier(pin, { hash: this.deps.hash, random: this.deps.random });
    await this.store({ ...this.current, pin: verifier });
  }

  async changePin(current: string, pin: string, repeat: string): Promise<void> {
    this.checkNewPin(pin, repeat);
    await this.checkCurrentPin(current);
    const verifier = await makeVerifier(pin, { hash: this.deps.hash, random: this.deps.random });
    await this.store({ ...this.current, pin: verifier });
  }

  async removePin(current: string): Promise<void> {
    await this.checkCurrentPin(current);
    await this.store({ ...this.current, pin: null });
  }

  /** A choice of time is stored at once; its failure is for the caller to tell. */
  setAutoLock(seconds: number): Promise<void> {
    return this.update({ ...this.current, autoLockSec: seconds });
  }

  dispose(): void {
    this.autoLock?.stop();
  }
}
