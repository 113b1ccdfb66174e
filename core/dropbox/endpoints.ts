// Where Dropbox is reached. The API and content hosts must be the ones the
// host's HTTP proxy lets through (IW_DROPBOX_API_HOST and
// IW_DROPBOX_CONTENT_HOST of the build); tests point all three at a stand-in.

export interface DropboxEndpoints {
  /** Origin of the authorisation page the browser opens. */
  web: string;
  /** Origin of the token endpoint and the RPC calls. */
  api: string;
  /** Origin of downloads and uploads. */
  content: string;
}

export const DROPBOX_ENDPOINTS: Readonly<DropboxEndpoints> = Object.freeze({
  web: "https://www.dropbox.com",
  api: `https://${import.meta.env.IW_DROPBOX_API_HOST || "api.dropboxapi.com"}`,
  content: `https://${import.meta.env.IW_DROPBOX_CONTENT_HOST || "content.dropboxapi.com"}`,
});

/** The path of the redirect URI; the host's loopback receiver answers only this one. */
export const REDIRECT_PATH = "/oauth/dropbox";

export function redirectUri(port: number): string {
  return `http://localhost:${port}${REDIRECT_PATH}`;
}

/** The app key this build carries; empty when Dropbox is not offered. */
export const BUILD_DROPBOX_APP_KEY: string = import.meta.env.IW_DROPBOX_APP_KEY ?? "";
