import { afterEach, describe, expect, it } from "vitest";
import {
  ApiError,
  AppError,
  DeviceLimitError,
  InvalidRecoveryKeyError,
  NetworkError,
  ProtocolError,
  WrongCredentialsError,
} from "../../../core/errors";
import { setLanguage } from "../../i18n";
import { describeError } from "./describeError";

afterEach(() => setLanguage("en"));

const api = (code: string, details: Record<string, unknown> = {}, status = 400) => new ApiError(status, code, undefined, details);

describe("the text an account dialog shows for a failure", () => {
  it.each([
    ["a password that does not open the envelope", new WrongCredentialsError("wrong password"), "Wrong password"],
    ["a mistyped recovery key", new InvalidRecoveryKeyError("invalid recovery key format"), "The recovery key is incorrect. Check the characters and dashes."],
    ["an unreachable server", new NetworkError("network error: POST /v1/auth/prelogin"), "Can’t reach the server. Check your connection and try again."],
    ["a server fault", new NetworkError("server error 503", { status: 503 }), "Can’t reach the server. Check your connection and try again."],
    ["the device limit", new DeviceLimitError([], 2), "Device limit reached. Choose a device to disconnect."],
    ["a refused sign-in", api("wrong_password", {}, 401), "Wrong email or password"],
    ["a code asked for", api("totp_required", {}, 401), "Enter the code from your authenticator app"],
    ["a wrong or reused code", api("totp_invalid"), "Wrong code, or it was already used"],
    ["two-factor already on", api("totp_already_enabled", {}, 409), "Two-factor authentication is already on"],
    ["an ended session", api("unauthorized", {}, 401), "You’ve been signed out. Sign in again."],
    ["a device gone already", api("device_not_found", {}, 404), "Device not found. It may already be disconnected."],
    ["an account gone already", api("account_deleted", {}, 410), "Account deleted. Your notes remain on this device."],
    ["too many attempts, 90 s to wait", api("too_many_attempts", { retryAfterSec: 90 }, 429), "Too many attempts. Try again in 2 min."],
    ["too many attempts, 30 s to wait", api("too_many_attempts", { retryAfterSec: 30 }, 429), "Too many attempts. Try again in 30 s."],
    ["too many attempts, no wait given", api("too_many_attempts", {}, 429), "Too many attempts. Try again later."],
    ["too many attempts, a wait of 0", api("too_many_attempts", { retryAfterSec: 0 }, 429), "Too many attempts. Try again later."],
    ["a refusal without a text of its own", new ApiError(400, "bad_request", "email is required"), "email is required"],
    ["an answer the client cannot use", new ProtocolError("bad devices response"), "bad devices response"],
    ["an error of the page", new AppError("session has no account"), "session has no account"],
  ])("%s", (_, error, text) => {
    expect(describeError(error)).toBe(text);
  });

  it("says Wrong password for a refused proof where only the password was typed", () => {
    expect(describeError(api("wrong_password", {}, 403), { passwordTyped: true })).toBe("Wrong password");
    expect(describeError(api("totp_invalid", {}, 403), { passwordTyped: true })).toBe("Wrong code, or it was already used");
  });

  it("speaks the interface language", () => {
    setLanguage("ru");
    expect(describeError(new NetworkError("x"))).not.toMatch(/[A-Za-z]/);
    expect(describeError(api("too_many_attempts", { retryAfterSec: 5 }, 429))).toContain("5");
  });
});
