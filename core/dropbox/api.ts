// One Dropbox API call and the two file operations built on it. Answers 200
// and 409 come back to the caller, which reads the 409's summary; everything
// else becomes a typed error here. An expired access token is renewed once
// per call.
import { ApiError, DropboxBusyError, NetworkError, ProtocolError } from "../errors";
import { type HttpAnswer, type HttpFetch, isObject } from "../sync/http";
import { DROPBOX_ENDPOINTS, type DropboxEndpoints } from "./endpoints";

export type CallKind = "rpc" | "download" | "upload";
export type TokenFunction = (force?: boolean) => Promise<string>;

export interface CallAnswer {
  status: 200 | 409;
  body: Uint8Array;
  headers: { get(name: string): string | null };
}

export type WriteMode = { ".tag": "add" } | { ".tag": "update"; update: string };

/** JSON for the Dropbox-API-Arg header, which must stay within ASCII. */
export function headerJson(value: unknown): string {
  return JSON.stringify(value).replace(/[\u007f-\uffff]/g, (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, "0")}`);
}

const decoder = new TextDecoder();

function parseJson(bytes: Uint8Array): unknown {
  try {
    return JSON.parse(decoder.decode(bytes));
  } catch {
    return null;
  }
}

/** The body's `error_summary`, or the start of the body text. */
function errorSummary(bytes: Uint8Array): string {
  const body = parseJson(bytes);
  if (isObject(body) && typeof body.error_summary === "string") return body.error_summary;
  return decoder.decode(bytes).slice(0, 200);
}

/** What a 409 answer says went wrong, for prefix tests. */
export function conflictSummary(answer: CallAnswer): string {
  const body = parseJson(answer.body);
  return isObject(body) && typeof body.error_summary === "string" ? body.error_summary : "unknown";
}

function apiErrorOf(status: number, summary: string): ApiError {
  const head = summary.split("/")[0] ?? "";
  return new ApiError(status, head === "" ? "error" : head, summary);
}

export function conflictError(answer: CallAnswer): ApiError {
  return apiErrorOf(409, conflictSummary(answer));
}

async function bodyOf(answer: HttpAnswer, path: string): Promise<Uint8Array> {
  try {
    return new Uint8Array(await answer.arrayBuffer());
  } catch (cause) {
    throw new NetworkError(`network error: dropbox ${path}`, { cause });
  }
}

export interface DropboxApiOptions {
  token: TokenFunction;
  fetch: HttpFetch;
  endpoints?: DropboxEndpoints;
}

export class DropboxApi {
  private readonly endpoints: DropboxEndpoints;

  constructor(private readonly options: DropboxApiOptions) {
    this.endpoints = options.endpoints ?? DROPBOX_ENDPOINTS;
  }

  async call(path: string, kind: CallKind, arg: unknown, bytes?: Uint8Array): Promise<CallAnswer> {
    for (let attempt = 0; ; attempt += 1) {
      const token = await this.options.token(attempt > 0);
      const headers: Record<string, string> = { Authorization: `Bearer ${token}` };
      let body: string | Uint8Array;
      if (kind === "rpc") {
        headers["Content-Type"] = "application/json";
        body = JSON.stringify(arg);
      } else {
        headers["Dropbox-API-Arg"] = headerJson(arg);
        if (kind === "upload") headers["Content-Type"] = "application/octet-stream";
        body = kind === "upload" ? (bytes ?? new Uint8Array()) : new Uint8Array();
      }
      const origin = kind === "rpc" ? this.endpoints.api : this.endpoints.content;
      let answer: HttpAnswer;
      try {
        answer = await this.options.fetch(`${origin}/2/${path}`, { method: "POST", headers, body });
      } catch (cause) {
        throw new NetworkError(`network error: dropbox ${path}`, { cause });
      }
      const received = await bodyOf(answer, path);
      const { status } = answer;
      if (status === 200 || status === 409) return { status, body: received, headers: answer.headers };
      const summary = errorSummary(received);
      if (status === 429 || status === 503) throw new DropboxBusyError(status);
      if (status >= 500 || status === 408) throw new NetworkError(`dropbox server error ${status}`, { status });
      if (status === 401 && summary.startsWith("expired_access_token") && attempt === 0) continue;
      throw apiErrorOf(status, summary);
    }
  }

  /** The file's bytes and its Dropbox rev, or null when it does not exist. */
  async download(path: string): Promise<{ bytes: Uint8Array; rev: string } | null> {
    const answer = await this.call("files/download", "download", { path });
    if (answer.status === 409) {
      if (conflictSummary(answer).startsWith("path/not_found")) return null;
      throw conflictError(answer);
    }
    const rev = revOfResultHeader(answer.headers.get("dropbox-api-result"));
    if (rev !== null) return { bytes: answer.body, rev };

    // Without the header the bytes cannot be tied to a revision: ask for the
    // current one and download exactly that.
    const meta = await this.call("files/get_metadata", "rpc", { path });
    if (meta.status === 409) {
      if (conflictSummary(meta).startsWith("path/not_found")) return null;
      throw conflictError(meta);
    }
    const fields = parseJson(meta.body);
    if (!isObject(fields) || typeof fields.rev !== "string") throw new ProtocolError(`dropbox: no rev for ${path}`);
    const pinned = await this.call("files/download", "download", { path: `rev:${fields.rev}` });
    if (pinned.status === 409) {
      if (conflictSummary(pinned).startsWith("path/not_found")) return null;
      throw conflictError(pinned);
    }
    return { bytes: pinned.body, rev: fields.rev };
  }

  async upload(path: string, bytes: Uint8Array, mode: WriteMode): Promise<{ written: true; rev: string } | { written: false }> {
    const answer = await this.call("files/upload", "upload", { path, mode, autorename: false, mute: true, strict_conflict: false }, bytes);
    if (answer.status === 200) {
      const fields = parseJson(answer.body);
      if (!isObject(fields) || typeof fields.rev !== "string") throw new ProtocolError("dropbox: bad upload response");
      return { written: true, rev: fields.rev };
    }
    const summary = conflictSummary(answer);
    if (summary.startsWith("path/conflict") || (mode[".tag"] === "update" && summary.startsWith("path/not_found"))) {
      return { written: false };
    }
    throw conflictError(answer);
  }

  async rpc(path: string, arg: unknown): Promise<{ status: 200 | 409; json: unknown; answer: CallAnswer }> {
    const answer = await this.call(path, "rpc", arg);
    return { status: answer.status, json: parseJson(answer.body), answer };
  }
}

function revOfResultHeader(header: string | null): string | null {
  if (header === null) return null;
  let value: unknown;
  try {
    value = JSON.parse(header);
  } catch {
    return null;
  }
  return isObject(value) && typeof value.rev === "string" ? value.rev : null;
}
