import { describe, expect, it } from "vitest";
import { isValidEmail } from "./email";

describe("isValidEmail", () => {
  it.each([
    ["  ann@example.org ", true],
    ["ann@example", false],
    ["ann@@example.org", false],
    ["an n@example.org", false],
    ["@example.org", false],
    ["ann@example.", false],
  ])("%j is %s", (email, valid) => {
    expect(isValidEmail(email)).toBe(valid);
  });
});
