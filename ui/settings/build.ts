// What this build was made with. The website and the default cloud address
// must be the ones the host was built with (IW_WEBSITE_URL and
// IW_DEFAULT_API_URL of the build).
export const APP_VERSION = "0.2.0";
export const WEBSITE_BASE = "https://inkwarden.invalid";
export const WEBSITE_HOST = new URL(WEBSITE_BASE).host;
export const DEFAULT_API_URL = "https://api.inkwarden.invalid";
