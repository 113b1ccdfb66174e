// Dropbox's token endpoint: the code exchange after the browser step and the
// renewal of the short-lived access token. Its answers become typed errors;
// a revoked refresh token is an ApiError with code "invalid_grant", which the
// scheduler takes for lost authorisation.
import { ApiError, DropboxBusyError, NetworkError } from "../errors";
import { type HttpAnswer, type HttpFetch, isObject } from "../sync/http";
import { DROPBOX_ENDPOINTS, type DropboxEndpoints } from "./endpoints";

export interface DropboxTokens {
  accessToken: string;
  refreshToken: string;
  /** Milliseconds since the epoch. */
  expiresAt: number;
  accountId: string | null;
}

export const DEFAULT_EXPIRES_IN_SEC = 14_400;
/** A held token closer than this to its expiry is renewed first. */
export const EXPIRY_MARGIN_MS = 60_000;

export interface TokenEndpoint {
  fetch: HttpFetch;
  endpoints?: DropboxEndpoints;
  now?: () => number;
}

export function formEncode(fields: [string, string][]): string {
  return fields.map(([name, value]) => `${encodeURIComponent(name)}=${encodeURIComponent(value)}`).join("&");
}

async function jsonOrNull(answer: HttpAnswer): Promise<unknown> {
  try {
    return await answer.json();
  } catch {
    return null;
  }
}

/** The token endpoint's answer as fields, or the error it stands for. */
async function tokenRequest(endpoint: TokenEndpoint, fields: [string, string][]): Promise<{ body: Record<string, unknown>; sentAt: number }> {
  const endpoints = endpoint.endpoints ?? DROPBOX_ENDPOINTS;
  const sentAt = (endpoint.now ?? Date.now)();
  let answer: HttpAnswer;
  try {
    answer = await endpoint.fetch(`${endpoints.api}/oauth2/token`, {
      method: "POST",
      headers: { "Content-Type": "application/x-www-form-urlencoded" },
      body: formEncode(fields),
    });
  } catch (cause) {
    throw new NetworkError("network error: dropbox oauth2/token", { cause });
  }
  const { status } = answer;
  if (status === 429 || status === 503 || status === 408) throw new DropboxBusyError(status);
  if (status >= 500) throw new NetworkError(`dropbox server error ${status}`, { status });
  const body = await jsonOrNull(answer);
  if (status < 200 || status >= 300) {
    const fieldsOf = isObject(body) ? body : {};
    const code = typeof fieldsOf.error === "string" ? fieldsOf.error : "error";
    const message = typeof fieldsOf.error_description === "string" ? fieldsOf.error_description : undefined;
    throw new ApiError(status, code, message);
  }
  if (!isObject(body) || typeof body.access_token !== "string") throw new NetworkError("bad oauth2/token response");
  return { body, sentAt };
}

function expiresAt(body: Record<string, unknown>, sentAt: number): number {
  const seconds = body.expires_in;
  const valid = typeof seconds === "number" && Number.isFinite(seconds) && seconds > 0;
  return sentAt + (valid ? seconds : DEFAULT_EXPIRES_IN_SEC) * 1000;
}

export async function exchangeCode(
  endpoint: TokenEndpoint,
  request: { appKey: string; code: string; verifier: string; redirectUri: string },
): Promise<DropboxTokens> {
  const { body, sentAt } = await tokenRequest(endpoint, [
    ["code", request.code],
    ["grant_type", "authorization_code"],
    ["code_verifier", request.verifier],
    ["client_id", request.appKey],
    ["redirect_uri", request.redirectUri],
  ]);
  if (typeof body.refresh_token !== "string") {
    throw new ApiError(400, "no_refresh_token", "token_access_type=offline is required");
  }
  return {
    accessToken: body.access_token as string,
    refreshToken: body.refresh_token,
    expiresAt: expiresAt(body, sentAt),
    accountId: typeof body.account_id === "string" ? body.account_id : null,
  };
}

export async function refreshAccessToken(
  endpoint: TokenEndpoint,
  request: { appKey: string; refreshToken: string },
): Promise<{ accessToken: string; expiresAt: number }> {
  const { body, sentAt } = await tokenRequest(endpoint, [
    ["grant_type", "refresh_token"],
    ["refresh_token", request.refreshToken],
    ["client_id", request.appKey],
  ]);
  return { accessToken: body.access_token as string, expiresAt: expiresAt(body, sentAt) };
}

export interface DropboxTokenSourceOptions extends TokenEndpoint {
  appKey: string;
  refreshToken: string;
  accessToken?: string;
  expiresAt?: number;
}

/** Holds the access token in memory only and renews it with the refresh token. */
export class DropboxTokenSource {
  private accessToken: string | null;
  private expiresAt: number;
  private refreshing: Promise<string> | null = null;
  private readonly now: () => number;

  constructor(private readonly options: DropboxTokenSourceOptions) {
    this.accessToken = options.accessToken ?? null;
    this.expiresAt = options.expiresAt ?? 0;
    this.now = options.now ?? Date.now;
  }

  getAccessToken(force = false): Promise<string> {
    if (!force && this.accessToken !== null && this.expiresAt - this.now() > EXPIRY_MARGIN_MS) {
      return Promise.resolve(this.accessToken);
    }
    this.refreshing ??= refreshAccessToken(this.options, {
      appKey: this.options.appKey,
      refreshToken: this.options.refreshToken,
    }).then(
      (fresh) => {
        this.refreshing = null;
        this.accessToken = fresh.accessToken;
        this.expiresAt = fresh.expiresAt;
        return fresh.accessToken;
      },
      (error: unknown) => {
        this.refreshing = null;
        throw error;
      },
    );
    return this.refreshing;
  }
}
