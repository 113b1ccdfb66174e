// Byte and text formats shared with the host. Kept free of any transport so
// each one can be checked on its own.

export interface HttpMeta {
  method: string;
  url: string;
  headers?: Record<string, string>;
}

/**
 * The JSON text of the proxied request's description, fit for a header: the
 * host accepts only printable ASCII there, so every UTF-16 unit from U+0080 up
 * is written as \uXXXX. Characters above U+FFFF are two such units.
 */
export function encodeMeta(meta: HttpMeta): string {
  return JSON.stringify(meta).replace(
    /[\u0080-\uffff]/g,
    (c) => "\\u" + c.charCodeAt(0).toString(16).padStart(4, "0"),
  );
}

/** The request body kinds the page hands to `fetch`. */
export type RequestBody = string | ArrayBuffer | ArrayBufferView | null | undefined;

export function bodyBytes(body: RequestBody): Uint8Array {
  if (body === null || body === undefined) return new Uint8Array(0);
  if (typeof body === "string") return new TextEncoder().encode(body);
  if (body instanceof Uint8Array) return body;
  if (ArrayBuffer.isView(body)) return new Uint8Array(body.buffer, body.byteOffset, body.byteLength);
  return new Uint8Array(body);
}

export interface ResponseHead {
  status: number;
  headers: Record<string, string>;
}

/**
 * Splits the proxied answer: a 4-byte big-endian length N, N bytes of UTF-8
 * JSON {status, headers}, then the body. The body is a view into the answer.
 * Throws a plain Error when the frame does not hold together.
 */
export function unframeResponse(answer: ArrayBuffer | Uint8Array): { head: ResponseHead; body: Uint8Array } {
  const bytes = answer instanceof Uint8Array ? answer : new Uint8Array(answer);
  if (bytes.byteLength < 4) throw new Error("http_request answer is shorter than its length field");
  const length = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength).getUint32(0, false);
  if (4 + length > bytes.byteLength) throw new Error("http_request answer is shorter than its head");
  let head: unknown;
  try {
    head = JSON.parse(new TextDecoder("utf-8", { fatal: true }).decode(bytes.subarray(4, 4 + length)));
  } catch {
    throw new Error("http_request answer has an unreadable head");
  }
  if (!isResponseHead(head)) throw new Error("http_request answer has a malformed head");
  return { head, body: bytes.subarray(4 + length) };
}

function isResponseHead(value: unknown): value is ResponseHead {
  if (typeof value !== "object" || value === null) return false;
  const { status, headers } = value as { status?: unknown; headers?: unknown };
  return (
    Number.isInteger(status) &&
    typeof headers === "object" &&
    headers !== null &&
    !Array.isArray(headers) &&
    Object.values(headers).every((v) => typeof v === "string")
  );
}

/** `blob_get` answers 1 and the content, or the single byte 0. */
export function blobContent(answer: ArrayBuffer | Uint8Array): Uint8Array | null {
  const bytes = answer instanceof Uint8Array ? answer : new Uint8Array(answer);
  return bytes[0] === 1 ? bytes.subarray(1) : null;
}

/**
 * The device name shown in the account's device list: the system and the
 * day it was signed in, so two sign-ins of the same machine can be told apart.
 */
export function deviceName(now: Date): string {
  const two = (n: number) => String(n).padStart(2, "0");
  return `Linux · ${two(now.getDate())}.${two(now.getMonth() + 1)}`;
}
