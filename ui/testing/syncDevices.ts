// Devices for sync tests and benchmarks: each one a test host of its own
// (its own encrypted database and blob folder) whose HTTP proxy points at a
// real sync server on loopback.
import { createPlatform } from "../platform/platform";
import { createTestHostTransport } from "../platform/testHostTransport";
import type { Platform } from "../platform/types";
import { type RunningTestHost, startTestHost } from "./testHost";
import { DEFAULT_KDF, type KdfParams } from "../../core/keys/kdfParams";
import type { KeySet } from "../../core/keys/keySet";
import { initCrypto } from "../../core/keys/sodium";
import { LocalStore } from "../../core/store/localStore";
import { NotesRepo } from "../../core/store/notesRepo";
import { CloudAuthClient, type Session, type SignUpResult } from "../../core/sync/authClient";
import { CloudSyncTarget } from "../../core/sync/cloudTarget";
import { SyncEngine, type SyncEngineOptions } from "../../core/sync/engine";
import type { HttpFetch } from "../../core/sync/http";
import type { SyncTarget } from "../../core/sync/target";

export const TEST_KDF: KdfParams = DEFAULT_KDF;

export interface TestDevice {
  host: RunningTestHost;
  platform: Platform;
  apiUrl: string;
  store: LocalStore;
  fetch: HttpFetch;
  auth: CloudAuthClient;
  session: Session | null;
  repo: NotesRepo | null;
  target: CloudSyncTarget;
  /** A fresh engine for the session's keys; `wrap` may stand between it and the target or store. */
  engine(options?: Partial<SyncEngineOptions> & { wrapTarget?: (t: SyncTarget) => SyncTarget }): SyncEngine;
  signUp(email: string, password: string): Promise<SignUpResult>;
  signIn(email: string, password: string): Promise<Session>;
  stop(): Promise<void>;
}

export async function startDevice(apiUrl: string, name = "Linux · 31.12"): Promise<TestDevice> {
  await initCrypto();
  const host = await startTestHost({ INKWARDEN_API_URL: apiUrl });
  const platform = createPlatform(createTestHostTransport(host.base, host.token));
  const boot = await platform.boot();
  const store = await LocalStore.open(platform.driver);
  const fetch: HttpFetch = (url, init) => platform.fetch(url, init);
  const device = { name, platform: "desktop" as const };
  const auth = new CloudAuthClient({ baseUrl: boot.apiUrl, fetch });
  let session: Session | null = null;
  let repo: NotesRepo | null = null;
  const target = new CloudSyncTarget({ baseUrl: boot.apiUrl, fetch, token: () => session?.token ?? null });
  const adopt = <T extends Session>(next: T): T => {
    session = next;
    repo = new NotesRepo(store, platform.blobs, next.keys);
    return next;
  };
  const keys = (): KeySet => {
    if (!session) throw new Error("the device has no session yet");
    return session.keys;
  };
  return {
    host,
    platform,
    apiUrl: boot.apiUrl,
    store,
    fetch,
    auth,
    target,
    get session() {
      return session;
    },
    get repo() {
      return repo;
    },
    engine(options = {}) {
      const { wrapTarget, ...rest } = options;
      return new SyncEngine({
        store,
        target: wrapTarget ? wrapTarget(target) : target,
        keys: keys(),
        blobs: platform.blobs,
        conflictSuffix: " (conflict)",
        ...rest,
      });
    },
    signUp: async (email, password) => adopt(await auth.signUp(email, password, device, { params: TEST_KDF })),
    signIn: async (email, password) => adopt(await auth.signIn(email, password, device)),
    stop: () => host.stop(),
  };
}

let accounts = 0;
/** A new address for each account a test file makes. */
export function testEmail(tag: string): string {
  accounts += 1;
  return `${tag}-${process.pid}-${accounts}@example.org`;
}
