// Fakes for the lock's tests: a secret store in memory that can be told to
// fail, a quick stand-in for the slow hash, and a clock moved by hand.
import type { PasswordHash } from "../../core/keys/passwordHash";

export class MemorySecrets {
  readonly values = new Map<string, string>();
  failReads = false;
  failWrites = false;

  async get(name: string): Promise<string | null> {
    if (this.failReads) throw new Error("keychain: locked");
    return this.values.get(name) ?? null;
  }

  async set(name: string, value: string): Promise<void> {
    if (this.failWrites) throw new Error("keychain: read-only");
    this.values.set(name, value);
  }

  async delete(name: string): Promise<void> {
    this.values.delete(name);
  }
}

/** Not a password hash: a keyed mix of the bytes, enough to tell PINs and salts apart. */
export const quickHash: PasswordHash = async ({ password, salt, len }) => {
  const out = new Uint8Array(len);
  for (let i = 0; i < len; i++) {
    out[i] = (password[i % password.length]! * 31 + salt[i % salt.length]! * 7 + i * password.length) & 0xff;
  }
  return out;
};

export const fixedRandom = (n: number) => new Uint8Array(n).fill(9);

interface Timer {
  at: number;
  order: number;
  run: () => void;
}

/** Timers that run only as the test moves time; the wall clock can jump apart from it. */
export class ManualClock {
  mono = 0;
  wall = 1_767_182_400_000;
  private order = 0;
  private readonly timers = new Map<number, Timer>();

  setTimer = (run: () => void, ms: number): unknown => {
    const handle = ++this.order;
    this.timers.set(handle, { at: this.mono + Math.max(0, ms), order: handle, run });
    return handle;
  };

  clearTimer = (handle: unknown): void => {
    this.timers.delete(handle as number);
  };

  /** Both clocks move on, running due timers in order. */
  advance(ms: number): void {
    const end = this.mono + ms;
    for (;;) {
      const next = [...this.timers.entries()]
        .filter(([, t]) => t.at <= end)
        .sort(([, a], [, b]) => a.at - b.at || a.order - b.order)[0];
      if (!next) break;
      this.timers.delete(next[0]);
      this.wall += next[1].at - this.mono;
      this.mono = next[1].at;
      next[1].run();
    }
    this.wall += end - this.mono;
    this.mono = end;
  }

  /** A sleeping computer: the wall clock moves, the monotonic one and the timers do not. */
  sleep(ms: number): void {
    this.wall += ms;
  }
}
