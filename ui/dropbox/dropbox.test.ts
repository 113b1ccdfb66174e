import { afterEach, describe, expect, it } from "vitest";
import { DropboxOtherAccountError } from "../../core/dropbox/connection";
import {
  ApiError,
  AppError,
  DropboxBusyError,
  DropboxCancelledError,
  DropboxPortsBusyError,
  DropboxTimeoutError,
  WrongCredentialsError,
} from "../../core/errors";
import { setLanguage } from "../i18n";
import { connectFailureText } from "./errorText";
import { showsDropbox } from "./index";
import type { DropboxLink } from "./service";
import { ratePassword } from "./ratePassword";

afterEach(() => setLanguage("en"));

describe("the Dropbox dialog's failure text", () => {
  it.each([
    { failure: new DropboxCancelledError(), en: null },
    { failure: new AppError("dropbox connection was cancelled"), en: null },
    { failure: new DropboxTimeoutError(), en: "The browser did not answer in 5 minutes. Try again." },
    { failure: new DropboxPortsBusyError(), en: "Another program is using the ports Inkwarden needs to sign in to Dropbox (47821–47823). Close it and try again." },
    { failure: new DropboxOtherAccountError(), en: "You signed in to a different Dropbox. Sign in to the one you connected before. To switch, disconnect Dropbox in the app first." },
    { failure: new DropboxBusyError(429), en: "Couldn’t connect Dropbox. Can’t reach the server. Check your connection and try again." },
    { failure: new WrongCredentialsError("wrong password"), en: "Couldn’t connect Dropbox. Wrong password" },
    { failure: new ApiError(400, "no_refresh_token", "token_access_type=offline is required"), en: "Couldn’t connect Dropbox. token_access_type=offline is required" },
    { failure: new AppError("could not open the browser: no handler"), en: "Couldn’t connect Dropbox. could not open the browser: no handler" },
  ])("for $failure.name $failure.message", ({ failure, en }) => {
    expect(connectFailureText(failure)).toBe(en);
  });

  it("is in the interface's language", () => {
    setLanguage("ru");
    expect(connectFailureText(new DropboxTimeoutError())).toBe("Браузер не ответил за 5 минут. Повторите попытку.");
  });
});

describe("rating a new encryption password", () => {
  it.each([
    ["short12", { acceptable: false, error: "pw.min", min: 8 }],
    ["myPassword-long-enough", { acceptable: true, warning: "pw.weak" }],
    ["Пароль2026!", { acceptable: true, warning: "pw.weak" }],
    ["zzzzzzzzzzzzzz", { acceptable: true, warning: "pw.weak" }],
    ["abcdefghij", { acceptable: true, warning: "pw.weak" }],
    ["abababababababab", { acceptable: true, warning: "pw.weak" }],
    ["Tulip4fence", { acceptable: true, warning: "pw.longer" }],
    ["tulips by the north fence", { acceptable: true, warning: null }],
  ])("%s", (password, rating) => {
    expect(ratePassword(password)).toEqual(rating);
  });
});

describe("whether the settings show Dropbox", () => {
  const link = (kind: "none" | "dropbox" | "cloud", configured: boolean) =>
    ({ connection: { state: kind === "dropbox" ? { kind, recoveryConfirmed: true } : { kind }, configured } }) as unknown as DropboxLink;

  it.each([
    { kind: "none", configured: false, shown: false },
    { kind: "none", configured: true, shown: true },
    { kind: "dropbox", configured: false, shown: true },
    { kind: "dropbox", configured: true, shown: true },
    { kind: "cloud", configured: true, shown: false },
  ] as const)("account $kind, app key $configured: $shown", ({ kind, configured, shown }) => {
    expect(showsDropbox(link(kind, configured))).toBe(shown);
  });
});
