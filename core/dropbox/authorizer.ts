// Connecting a Dropbox: the authorisation code flow with PKCE in the system
// browser, its return caught by the host's loopback receiver, then the code
// exchanged for tokens. A generation counter makes an attempt that was
// cancelled, or overtaken by a newer one, fail instead of handing back
// tokens nobody asked for any more.
import { AppError, DropboxCancelledError, DropboxPortsBusyError, DropboxTimeoutError } from "../errors";
import type { HttpFetch } from "../sync/http";
import { DROPBOX_ENDPOINTS, type DropboxEndpoints, redirectUri } from "./endpoints";
import { type DropboxTokens, exchangeCode } from "./oauth";
import { type RandomBytes, makePkce } from "./pkce";

/** What the authorizer needs of the host. */
export interface DropboxBridge {
  oauth: {
    begin(expectedState: string): Promise<number>;
    wait(): Promise<string>;
    cancel(): Promise<void>;
  };
  openExternal(url: string): Promise<void>;
  fetch: HttpFetch;
}

export interface DropboxAuthorizerOptions {
  endpoints?: DropboxEndpoints;
  now?: () => number;
  randomBytes?: RandomBytes;
}

function failureText(failure: unknown): string {
  if (typeof failure === "string") return failure;
  if (failure instanceof Error) return failure.message;
  return String(failure);
}

export function authorizationUrl(
  endpoints: DropboxEndpoints,
  fields: { appKey: string; challenge: string; redirectUri: string; state: string },
): string {
  const query: [string, string][] = [
    ["client_id", fields.appKey],
    ["response_type", "code"],
    ["code_challenge", fields.challenge],
    ["code_challenge_method", "S256"],
    ["token_access_type", "offline"],
    ["redirect_uri", fields.redirectUri],
    ["state", fields.state],
  ];
  const joined = query.map(([name, value]) => `${encodeURIComponent(name)}=${encodeURIComponent(value)}`).join("&");
  return `${endpoints.web}/oauth2/authorize?${joined}`;
}

export class DropboxAuthorizer {
  private generation = 0;
  private readonly endpoints: DropboxEndpoints;

  constructor(
    private readonly bridge: DropboxBridge,
    private readonly appKey: string | null | undefined,
    private readonly options: DropboxAuthorizerOptions = {},
  ) {
    this.endpoints = options.endpoints ?? DROPBOX_ENDPOINTS;
  }

  get configured(): boolean {
    return Boolean(this.appKey);
  }

  async authorize(): Promise<DropboxTokens> {
    const appKey = this.appKey;
    if (!appKey) throw new AppError("dropbox app key is not configured");
    const mine = ++this.generation;
    const stale = () => this.generation !== mine;
    const { verifier, challenge, state } = await makePkce(this.options.randomBytes);

    let port: number;
    try {
      port = await this.bridge.oauth.begin(state);
    } catch (failure) {
      const text = failureText(failure);
      if (text.includes("ports busy")) throw new DropboxPortsBusyError();
      throw new AppError(`oauth: ${text}`);
    }
    if (stale()) {
      await this.bridge.oauth.cancel().catch(() => undefined);
      throw new DropboxCancelledError();
    }

    const redirect = redirectUri(port);
    const url = authorizationUrl(this.endpoints, { appKey, challenge, redirectUri: redirect, state });
    // Waiting starts first, so a browser that answers at once is not missed.
    const waiting = this.bridge.oauth.wait();
    waiting.catch(() => undefined);
    try {
      await this.bridge.openExternal(url);
    } catch (failure) {
      await this.bridge.oauth.cancel().catch(() => undefined);
      throw new AppError(`could not open the browser: ${failureText(failure)}`);
    }

    let code: string;
    try {
      code = await waiting;
    } catch (failure) {
      const text = failureText(failure);
      if (stale() || text.includes("cancelled") || text === "access_denied") throw new DropboxCancelledError();
      if (text.includes("timeout")) throw new DropboxTimeoutError();
      throw new AppError(`Dropbox: ${text}`);
    }

    const tokens = await exchangeCode(
      { fetch: this.bridge.fetch, endpoints: this.endpoints, now: this.options.now },
      { appKey, code, verifier, redirectUri: redirect },
    );
    if (stale()) throw new DropboxCancelledError();
    return tokens;
  }

  cancel(): Promise<void> {
    this.generation += 1;
    return this.bridge.oauth.cancel().catch(() => undefined);
  }
}
