// Build settings the page is made with (vite.config.ts).
interface ImportMetaEnv {
  readonly IW_DROPBOX_APP_KEY?: string;
  readonly IW_DROPBOX_API_HOST?: string;
  readonly IW_DROPBOX_CONTENT_HOST?: string;
}
