// A test host of the test file's own, with a freshly created encrypted
// database: store tests must not see each other's rows, and the shared host's
// database is everyone's. Call once at the top of a *.host.test.ts file.
import { afterAll, beforeAll } from "vitest";
import { createPlatform } from "../platform/platform";
import { createTestHostTransport } from "../platform/testHostTransport";
import type { Platform } from "../platform/types";
import { type RunningTestHost, startTestHost } from "./testHost";

export interface FileHost {
  readonly platform: Platform;
  /** The data directory, holding inkwarden.db. */
  readonly dataDir: string;
  /** Erases the database and opens a new, empty one. */
  freshDatabase(): Promise<void>;
  /** Plays the user's part: answers the next dialog, drops files, and the like. */
  control(what: string, body: unknown): Promise<void>;
}

export function useFileHost(): FileHost {
  let host: RunningTestHost | undefined;
  let platform: Platform | undefined;

  beforeAll(async () => {
    host = await startTestHost();
    platform = createPlatform(createTestHostTransport(host.base, host.token));
    await platform.boot();
  }, 30_000);

  afterAll(async () => {
    await host?.stop();
  });

  const started = () => {
    if (!host || !platform) throw new Error("the file's test host is used before beforeAll ran");
    return { host, platform };
  };

  return {
    get platform() {
      return started().platform;
    },
    get dataDir() {
      return started().host.dataDir;
    },
    async control(what, body) {
      const { host } = started();
      const response = await fetch(`${host.base}/control/${what}`, {
        method: "POST",
        headers: { "x-iw-token": host.token, "content-type": "application/json" },
        body: JSON.stringify(body),
      });
      if (!response.ok) throw new Error(`control ${what}: ${await response.text()}`);
    },
    async freshDatabase() {
      const { platform } = started();
      await platform.resetLocalData();
      await platform.boot();
    },
  };
}
