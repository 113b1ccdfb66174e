// Devices for the Dropbox tests: each a test host of its own (database, blob
// folder, secrets) whose HTTP proxy reaches the Dropbox stand-in on loopback.
import { DropboxTokenSource } from "../../core/dropbox/oauth";
import { DropboxTarget, prefixedKv } from "../../core/dropbox/target";
import type { KeySet } from "../../core/keys/keySet";
import { initCrypto } from "../../core/keys/sodium";
import { LocalStore } from "../../core/store/localStore";
import { SyncEngine, type SyncEngineOptions } from "../../core/sync/engine";
import type { HttpFetch } from "../../core/sync/http";
import type { SyncTarget } from "../../core/sync/target";
import { createPlatform } from "../platform/platform";
import { createTestHostTransport } from "../platform/testHostTransport";
import type { Platform } from "../platform/types";
import type { FakeDropbox } from "./fakeDropbox";
import { type RunningTestHost, startTestHost } from "./testHost";

export interface DropboxDevice {
  host: RunningTestHost;
  platform: Platform;
  store: LocalStore;
  fetch: HttpFetch;
  tokens: DropboxTokenSource;
  target: DropboxTarget;
  engine(keys: KeySet, options?: Partial<SyncEngineOptions> & { wrapTarget?: (t: SyncTarget) => SyncTarget }): SyncEngine;
  stop(): Promise<void>;
}

export async function startDropboxDevice(fake: FakeDropbox): Promise<DropboxDevice> {
  await initCrypto();
  const host = await startTestHost(fake.hostEnv);
  const platform = createPlatform(createTestHostTransport(host.base, host.token));
  await platform.boot();
  const store = await LocalStore.open(platform.driver);
  const fetch: HttpFetch = (url, init) => platform.fetch(url, init);
  const tokens = new DropboxTokenSource({ appKey: fake.appKey, refreshToken: fake.grantRefreshToken(), fetch, endpoints: fake.endpoints });
  const target = new DropboxTarget({ token: (force) => tokens.getAccessToken(force), kv: prefixedKv(store), fetch, endpoints: fake.endpoints });
  return {
    host,
    platform,
    store,
    fetch,
    tokens,
    target,
    engine(keys, options = {}) {
      const { wrapTarget, ...rest } = options;
      return new SyncEngine({
        store,
        target: wrapTarget ? wrapTarget(target) : target,
        keys,
        blobs: platform.blobs,
        conflictSuffix: " (conflict)",
        ...rest,
      });
    },
    stop: () => host.stop(),
  };
}
