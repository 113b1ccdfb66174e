// The cloud service as a sync backend: pull, push, the key envelope and the
// attachment blobs. Refusals become typed errors the engine acts on; nothing
// is retried here.
import { ApiError, NetworkError, ProtocolError, TrafficHardLimitError, TrafficLimitError } from "../errors";
import type { KeyEnvelopeRecord, PutKeyEnvelopeResult } from "../keys/target";
import {
  type ErrorBody,
  type HttpAnswer,
  type HttpFetch,
  type OutgoingRequest,
  type TokenSource,
  isFiniteNumber,
  isObject,
  isSuccess,
  readBytes,
  readErrorBody,
  readJson,
  resolveToken,
  send,
  trimBase,
} from "./http";
import { BLOB_ID_PATTERN, type PullPage, type PushChange, type PushResult, type RemoteItem, type SyncTarget } from "./target";

const DEFAULT_RETRY_AFTER_SEC = 3600;

function softOrApi(status: number, body: ErrorBody): ApiError {
  const { code, message, details } = body;
  if (details.reason === "traffic" && isFiniteNumber(details.resetAt)) {
    return new TrafficLimitError(status, code, details.resetAt, message, details);
  }
  return new ApiError(status, code, message, details);
}

/** The error for a refused sync request. */
export async function syncRefusal(answer: HttpAnswer): Promise<Error> {
  const { status } = answer;
  if (status === 429) {
    const body = await readErrorBody(answer);
    const { details } = body;
    if (body.code === "traffic_limit" && details.reason === "traffic_hard" && isFiniteNumber(details.resetAt)) {
      const retry = isFiniteNumber(details.retryAfterSec) && details.retryAfterSec > 0 ? details.retryAfterSec : DEFAULT_RETRY_AFTER_SEC;
      return new TrafficHardLimitError(details.resetAt, retry, body.message, details);
    }
    return new NetworkError("server error 429", { status });
  }
  if (status >= 500 || status === 408) return new NetworkError(`server error ${status}`, { status });
  return softOrApi(status, await readErrorBody(answer));
}

function checkBlobId(blobId: string): void {
  if (!BLOB_ID_PATTERN.test(blobId)) throw new ProtocolError("bad blobId");
}

function isRemoteItem(value: unknown): value is RemoteItem {
  return isObject(value) && typeof value.id === "string" && isFiniteNumber(value.rev) && typeof value.blob === "string";
}

function isEnvelopeRecord(value: unknown): value is KeyEnvelopeRecord {
  return isObject(value) && typeof value.envelope === "string" && isFiniteNumber(value.version);
}

export interface CloudSyncTargetOptions {
  baseUrl: string;
  fetch: HttpFetch;
  token: TokenSource;
}

export class CloudSyncTarget implements SyncTarget {
  private readonly baseUrl: string;
  private readonly fetch: HttpFetch;
  private readonly token: TokenSource;

  constructor(options: CloudSyncTargetOptions) {
    this.baseUrl = trimBase(options.baseUrl);
    this.fetch = options.fetch;
    this.token = options.token;
  }

  private async request(outgoing: Omit<OutgoingRequest, "token">): Promise<HttpAnswer> {
    // Signed out, the token is empty and the service refuses the request.
    const token = (await resolveToken(this.token)) ?? "";
    return send(this.fetch, this.baseUrl, { ...outgoing, token });
  }

  private async json(outgoing: Omit<OutgoingRequest, "token">): Promise<unknown> {
    const answer = await this.request(outgoing);
    if (!isSuccess(answer.status)) throw await syncRefusal(answer);
    return readJson(answer);
  }

  async pull(request: { cursor: string | null; limit: number }): Promise<PullPage> {
    const body = await this.json({ method: "POST", path: "/v1/pull", json: { cursor: request.cursor, limit: request.limit } });
    if (
      !isObject(body) ||
      !Array.isArray(body.items) ||
      !body.items.every(isRemoteItem) ||
      typeof body.cursor !== "string" ||
      typeof body.hasMore !== "boolean"
    ) {
      throw new ProtocolError("bad pull response");
    }
    return { items: body.items, cursor: body.cursor, hasMore: body.hasMore };
  }

  async push(request: { changes: PushChange[] }): Promise<{ results: PushResult[] }> {
    const body = await this.json({ method: "POST", path: "/v1/push", json: { changes: request.changes } });
    if (!isObject(body) || !Array.isArray(body.results)) throw new ProtocolError("bad push response");
    return { results: body.results as PushResult[] };
  }

  async getKeyEnvelope(): Promise<KeyEnvelopeRecord | null> {
    const answer = await this.request({ method: "GET", path: "/v1/keys" });
    if (answer.status === 404) return null;
    if (!isSuccess(answer.status)) throw await syncRefusal(answer);
    const body = await readJson(answer);
    if (!isEnvelopeRecord(body)) throw new ProtocolError("bad key envelope response");
    return { envelope: body.envelope, version: body.version };
  }

  async putKeyEnvelope(request: { envelope: string; expectedVersion: number }): Promise<PutKeyEnvelopeResult> {
    const answer = await this.request({ method: "PUT", path: "/v1/keys", json: request });
    if (answer.status === 409) {
      let current: unknown = null;
      try {
        current = await answer.json();
      } catch {
        current = null;
      }
      return { stored: false, record: isEnvelopeRecord(current) ? current : null };
    }
    if (!isSuccess(answer.status)) throw await syncRefusal(answer);
    const body = await readJson(answer);
    if (!isEnvelopeRecord(body)) throw new ProtocolError("bad key envelope response");
    return { stored: true, record: body };
  }

  async putBlob(blobId: string, bytes: Uint8Array): Promise<void> {
    checkBlobId(blobId);
    const answer = await this.request({ method: "PUT", path: `/v1/blobs/${blobId}`, bytes });
    if (!isSuccess(answer.status)) throw await syncRefusal(answer);
  }

  async getBlob(blobId: string): Promise<Uint8Array | null> {
    checkBlobId(blobId);
    const answer = await this.request({ method: "GET", path: `/v1/blobs/${blobId}` });
    if (answer.status === 404) {
      const body = await readErrorBody(answer);
      // The service withholds blobs past the traffic limit with a 404 that says so.
      if (body.code === "traffic_limit") throw softOrApi(404, body);
      return null;
    }
    if (!isSuccess(answer.status)) throw await syncRefusal(answer);
    return readBytes(answer);
  }

  async deleteBlob(blobId: string, options: { ifSeq: number }): Promise<void> {
    checkBlobId(blobId);
    const seq = Math.max(0, Math.trunc(options.ifSeq) || 0);
    const answer = await this.request({ method: "DELETE", path: `/v1/blobs/${blobId}?ifSeq=${seq}` });
    if (answer.status === 404 || isSuccess(answer.status)) return;
    throw await syncRefusal(answer);
  }
}
