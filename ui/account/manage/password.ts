// How good a new password is: refused when too short, accepted with a warning
// when it is easy to guess or could be longer.
import { msg } from "../../i18n";

export const MIN_PASSWORD_LENGTH = 8;
const GOOD_LENGTH = 12;

// Lower case, as the check compares the lower-cased password.
const COMMON = ["password", "пароль", "qwerty", "йцукен", "12345678", "123456789", "iloveyou", "letmein", "abc123"];

export type PasswordVerdict = "short" | "weak" | "longer" | "good";

export interface PasswordRating {
  verdict: PasswordVerdict;
  /** False only for a password too short to use. */
  ok: boolean;
  /** Why it cannot be used. */
  error?: string;
  /** Why another would be better. */
  warning?: string;
}

function characterClasses(chars: readonly string[]): number {
  const classes = new Set<string>();
  for (const c of chars) {
    if (/[a-zа-яё]/.test(c)) classes.add("lower");
    else if (/[A-ZА-ЯЁ]/.test(c)) classes.add("upper");
    else if (/[0-9]/.test(c)) classes.add("digit");
    else classes.add("other");
  }
  return classes.size;
}

export function passwordVerdict(password: string): PasswordVerdict {
  // Counted in characters, not UTF-16 units, so an emoji is one.
  const chars = [...password];
  if (chars.length < MIN_PASSWORD_LENGTH) return "short";
  const lower = password.toLowerCase();
  const distinct = new Set(chars).size;
  if (
    COMMON.some((word) => lower.includes(word)) ||
    distinct === 1 ||
    (chars.length < GOOD_LENGTH && characterClasses(chars) < 2) ||
    distinct < 5
  ) {
    return "weak";
  }
  return chars.length < GOOD_LENGTH ? "longer" : "good";
}

/** The verdict with its texts in the interface language. */
export function ratePassword(password: string): PasswordRating {
  const verdict = passwordVerdict(password);
  switch (verdict) {
    case "short":
      return { verdict, ok: false, error: msg("pw.min", { min: MIN_PASSWORD_LENGTH }) };
    case "weak":
      return { verdict, ok: true, warning: msg("pw.weak") };
    case "longer":
      return { verdict, ok: true, warning: msg("pw.longer") };
    default:
      return { verdict, ok: true };
  }
}
