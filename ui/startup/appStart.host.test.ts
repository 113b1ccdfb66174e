// The application's start against the real host commands: the lock's
// settings are part of it.
import { beforeEach, describe, expect, it } from "vitest";
import { AppError } from "../../core/errors";
import { ALL_SECRET_NAMES, SECRET_NAMES } from "../../core/keys/secretNames";
import type { Platform } from "../platform/types";
import { useFileHost } from "../testing/fileHost";
import { runAppStart } from "./appStart";

const host = useFileHost();

beforeEach(async () => {
  await host.freshDatabase();
  for (const name of ALL_SECRET_NAMES.slice(1)) await host.platform.secrets.delete(name);
});

describe("the application's start", () => {
  it("fails with the secret store's message when the lock settings cannot be read", async () => {
    const platform: Platform = {
      ...host.platform,
      secrets: {
        ...host.platform.secrets,
        get: (name) =>
          name === SECRET_NAMES.security ? Promise.reject(new AppError("keyring: locked")) : host.platform.secrets.get(name),
      },
    };
    const state = await runAppStart({ platform });
    expect(state).toEqual({ status: "error", message: "keyring: locked", keyMissing: false });
  });

  it("does not make the lock when the store itself fails", async () => {
    let made = 0;
    const state = await runAppStart({
      platform: { ...host.platform, boot: () => Promise.reject(new AppError("db: cannot open")) },
      makeLock: async () => {
        made += 1;
        throw new Error("unreachable");
      },
    });
    expect(state).toEqual({ status: "error", message: "db: cannot open", keyMissing: false });
    expect(made).toBe(0);
  });
});
