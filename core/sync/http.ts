// Request building and answer reading shared by the two cloud clients. The
// page reaches the service only through the host's HTTP proxy; `HttpFetch` is
// the shape of that call.
import { NetworkError } from "../errors";

export const PROTOCOL_HEADER = "X-Inkwarden-Protocol";
export const PROTOCOL_VERSION = "1";

export interface HttpAnswer {
  status: number;
  headers: { get(name: string): string | null };
  json(): Promise<unknown>;
  arrayBuffer(): Promise<ArrayBuffer>;
}

export type HttpFetch = (
  url: string,
  init: { method: string; headers: Record<string, string>; body?: string | Uint8Array },
) => Promise<HttpAnswer>;

export type TokenSource = string | (() => string | null | Promise<string | null>);

export interface OutgoingRequest {
  method: "GET" | "PUT" | "POST" | "DELETE";
  path: string;
  json?: unknown;
  bytes?: Uint8Array;
  /** The token to send, already resolved; absent: no Authorization header. */
  token?: string;
}

export function trimBase(baseUrl: string): string {
  return baseUrl.replace(/\/+$/, "");
}

export async function send(fetch: HttpFetch, baseUrl: string, outgoing: OutgoingRequest): Promise<HttpAnswer> {
  const headers: Record<string, string> = { [PROTOCOL_HEADER]: PROTOCOL_VERSION };
  if (outgoing.token !== undefined) headers.Authorization = `Bearer ${outgoing.token}`;
  let body: string | Uint8Array | undefined;
  if (outgoing.json !== undefined) {
    headers["Content-Type"] = "application/json";
    body = JSON.stringify(outgoing.json);
  } else if (outgoing.bytes !== undefined) {
    headers["Content-Type"] = "application/octet-stream";
    body = outgoing.bytes;
  }
  try {
    return await fetch(baseUrl + outgoing.path, body === undefined ? { method: outgoing.method, headers } : { method: outgoing.method, headers, body });
  } catch (cause) {
    throw new NetworkError(`network error: ${outgoing.method} ${outgoing.path}`, { cause });
  }
}

export function isSuccess(status: number): boolean {
  return status >= 200 && status < 300;
}

export interface ErrorBody {
  code: string;
  /** The body named a code of its own. */
  hasCode: boolean;
  message: string | undefined;
  details: Record<string, unknown>;
}

/** The flat error object of a refusal; an unreadable body reads as an empty one. */
export async function readErrorBody(answer: HttpAnswer): Promise<ErrorBody> {
  let value: unknown;
  try {
    value = await answer.json();
  } catch {
    value = null;
  }
  const object = value !== null && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
  const { error, message, ...details } = object;
  return {
    code: typeof error === "string" ? error : "error",
    hasCode: typeof error === "string",
    message: typeof message === "string" ? message : undefined,
    details,
  };
}

export async function readJson(answer: HttpAnswer): Promise<unknown> {
  try {
    return await answer.json();
  } catch (cause) {
    throw new NetworkError("failed to read response body", { cause });
  }
}

export async function readBytes(answer: HttpAnswer): Promise<Uint8Array> {
  try {
    return new Uint8Array(await answer.arrayBuffer());
  } catch (cause) {
    throw new NetworkError("failed to read blob body", { cause });
  }
}

export function isObject(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

export function isFiniteNumber(value: unknown): value is number {
  return typeof value === "number" && Number.isFinite(value);
}

export async function resolveToken(source: TokenSource | undefined): Promise<string | null> {
  if (source === undefined) return null;
  if (typeof source === "string") return source;
  return (await source()) ?? null;
}
