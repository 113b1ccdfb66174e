// The Dropbox connection as the interface holds it: made once at start from
// the services, with the scheduler that runs its sync. A build without an app
// key still reads the stored state (a connected Dropbox shows as such) but
// offers no connection and attaches no sync.
import { DropboxAuthorizer } from "../../core/dropbox/authorizer";
import { DropboxConnection } from "../../core/dropbox/connection";
import { BUILD_DROPBOX_APP_KEY, DROPBOX_ENDPOINTS, type DropboxEndpoints } from "../../core/dropbox/endpoints";
import { type SyncController, controllerForRepo } from "../../core/sync/controller";
import { SyncEngine } from "../../core/sync/engine";
import type { HttpFetch } from "../../core/sync/http";
import { conflictSuffixFor } from "../../core/sync/merge";
import type { AppHooks, AppServices } from "../app/context";
import { currentLanguage } from "../i18n";

export interface DropboxLink {
  connection: DropboxConnection;
  authorizer: DropboxAuthorizer;
  scheduler: SyncController;
}

export interface DropboxSettings {
  appKey?: string;
  endpoints?: DropboxEndpoints;
}

/** A scheduler that reports through the services' hooks and hears the interface's changes. */
function schedulerOf(services: AppServices): SyncController {
  const hooks: AppHooks = services.hooks ?? { onApplied: () => undefined, onConflict: () => undefined };
  services.hooks = hooks;
  const scheduler = controllerForRepo(services.repo, { onApplied: () => hooks.onApplied(), onConflict: () => hooks.onConflict() });
  services.sync ??= {
    localChanged: () => scheduler.localChanged(),
    setForeground: (foreground) => scheduler.setForeground(foreground),
    ensureBlob: async (blobId) => void (await scheduler.ensureBlob(blobId)),
  };
  return scheduler;
}

export function createDropboxLink(services: AppServices, settings: DropboxSettings = {}): DropboxLink {
  const { platform, repo, store, secrets } = services;
  const appKey = settings.appKey ?? BUILD_DROPBOX_APP_KEY;
  const endpoints = settings.endpoints ?? DROPBOX_ENDPOINTS;
  const fetch: HttpFetch = (url, init) => platform.fetch(url, init);
  const scheduler = schedulerOf(services);
  const authorizer = new DropboxAuthorizer({ oauth: platform.oauth, openExternal: (url) => platform.openExternal(url), fetch }, appKey, { endpoints });
  const connection = new DropboxConnection({
    appKey,
    authorizer,
    fetch,
    endpoints,
    secrets,
    store,
    repo,
    blobs: platform.blobs,
    scheduler,
    makeEngine: (target, keys) =>
      new SyncEngine({ store, target, keys, blobs: platform.blobs, conflictSuffix: () => conflictSuffixFor(currentLanguage()) }),
  });
  return { connection, authorizer, scheduler };
}

/**
 * At start: makes the link, finishes a disconnection a quit cut short and
 * reattaches a stored connection. Never fails the start: without it the
 * notes open as they are, only without sync.
 */
export async function attachDropbox(services: AppServices, settings?: DropboxSettings): Promise<void> {
  try {
    const link = createDropboxLink(services, settings);
    services.dropbox = link;
    await link.connection.start();
  } catch (failure) {
    console.error("dropbox start failed:", failure);
  }
}
