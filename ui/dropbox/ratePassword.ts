// How good a new encryption password is: too short is refused, easy to
// guess or short only warned about.

export type PasswordRating =
  | { acceptable: false; error: "pw.min"; min: number }
  | { acceptable: true; warning: "pw.weak" | "pw.longer" | null };

export const MIN_PASSWORD_LENGTH = 8;

const COMMON = ["password", "пароль", "qwerty", "йцукен", "12345678", "123456789", "iloveyou", "letmein", "monkey"];

function classes(password: string): number {
  const tests = [/\p{Ll}/u, /\p{Lu}/u, /\p{Nd}/u, /[^\p{Ll}\p{Lu}\p{Nd}]/u];
  return tests.filter((test) => test.test(password)).length;
}

export function ratePassword(password: string): PasswordRating {
  const chars = [...password];
  if (chars.length < MIN_PASSWORD_LENGTH) return { acceptable: false, error: "pw.min", min: MIN_PASSWORD_LENGTH };
  const lower = password.toLowerCase();
  const distinct = new Set(chars).size;
  const weak =
    COMMON.some((word) => lower.includes(word)) || distinct === 1 || (chars.length < 12 && classes(password) < 2) || distinct < 5;
  if (weak) return { acceptable: true, warning: "pw.weak" };
  if (chars.length < 12) return { acceptable: true, warning: "pw.longer" };
  return { acceptable: true, warning: null };
}
