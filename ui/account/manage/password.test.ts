import { afterEach, describe, expect, it } from "vitest";
import { setLanguage } from "../../i18n";
import { passwordVerdict, ratePassword } from "./password";

afterEach(() => setLanguage("en"));

describe("the rating of a new password", () => {
  it.each([
    ["6 characters", "Ab1cd2", "short"],
    ["7 characters of which one is an emoji of two code units", "Ab1cd2😀", "short"],
    ["9 characters of three classes, none listed, 9 distinct", "Hx7kQm2pz", "longer"],
    ["twelve copies of one letter", "aaaaaaaaaaaa", "weak"],
    ["a listed word inside, in other letter case", "my-PassWord-is-long", "weak"],
    ["the Russian word for password", "мойпарольдлинный", "weak"],
    ["the Cyrillic top keyboard row", "ЙЦУКЕНгшщз12", "weak"],
    ["a digit run from the list", "x123456789y!", "weak"],
    ["under 12 characters of one class", "abcdefghk", "weak"],
    ["long but fewer than 5 distinct characters", "abcdabcdabcdabcd", "weak"],
    ["one class but long", "lowercaseonly", "good"],
    ["a phrase of several words", "correct horse battery", "good"],
    ["Cyrillic in both cases, long", "ЗимнийВечерВДеревне", "good"],
  ])("%s: %s is %s", (_, password, verdict) => {
    expect(passwordVerdict(password)).toBe(verdict);
  });

  it("refuses only a short password, with the minimum in the text", () => {
    expect(ratePassword("Ab1cd2")).toEqual({ verdict: "short", ok: false, error: "At least 8 characters" });
    expect(ratePassword("Hx7kQm2pz")).toEqual({ verdict: "longer", ok: true, warning: "12 characters or more is better." });
    expect(ratePassword("aaaaaaaaaaaa")).toMatchObject({ ok: true, warning: "This password is easy to guess. A phrase of several words is safer." });
    expect(ratePassword("correct horse battery")).toEqual({ verdict: "good", ok: true });
  });

  it("speaks the interface language", () => {
    setLanguage("ru");
    expect(ratePassword("short").error).toMatch(/8/);
    expect(ratePassword("short").error).not.toMatch(/[A-Za-z]/);
  });
});
