// The Dropbox connection as the interface holds it: made once at start with
// the one scheduler that runs every account's sync, and handed to the
// account manager, which drives it. A build without an app key still reads
// the stored state (a connected Dropbox shows as such) but offers no
// connection and attaches no sync.
import { DropboxAuthorizer } from "../../core/dropbox/authorizer";
import { DropboxConnection, type DropboxConnectionDeps } from "../../core/dropbox/connection";
import { BUILD_DROPBOX_APP_KEY, DROPBOX_ENDPOINTS, type DropboxEndpoints } from "../../core/dropbox/endpoints";
import type { HttpFetch } from "../../core/sync/http";
import type { Platform } from "../platform/types";

export interface DropboxLink {
  connection: DropboxConnection;
  authorizer: DropboxAuthorizer;
}

export interface DropboxSettings {
  appKey?: string;
  endpoints?: DropboxEndpoints;
}

export type DropboxLinkDeps = Pick<DropboxConnectionDeps, "secrets" | "store" | "repo" | "scheduler" | "makeEngine"> & {
  platform: Platform;
};

export function createDropboxLink(deps: DropboxLinkDeps, settings: DropboxSettings = {}): DropboxLink {
  const { platform } = deps;
  const appKey = settings.appKey ?? BUILD_DROPBOX_APP_KEY;
  const endpoints = settings.endpoints ?? DROPBOX_ENDPOINTS;
  const fetch: HttpFetch = (url, init) => platform.fetch(url, init);
  const authorizer = new DropboxAuthorizer({ oauth: platform.oauth, openExternal: (url) => platform.openExternal(url), fetch }, appKey, { endpoints });
  const connection = new DropboxConnection({
    appKey,
    authorizer,
    fetch,
    endpoints,
    secrets: deps.secrets,
    store: deps.store,
    repo: deps.repo,
    blobs: platform.blobs,
    scheduler: deps.scheduler,
    makeEngine: deps.makeEngine,
  });
  return { connection, authorizer };
}
