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
