// Answers the real server never gives but other services or proxies in front
// of it may: their classification, over plain answer values.
import { describe, expect, it } from "vitest";
import { ApiError, DeviceLimitError, TrafficHardLimitError, TrafficLimitError } from "../errors";
import { authRefusal } from "./authClient";
import { syncRefusal } from "./cloudTarget";
import type { HttpAnswer } from "./http";

function answer(status: number, body?: unknown): HttpAnswer {
  const text = body === undefined ? "" : typeof body === "string" ? body : JSON.stringify(body);
  return {
    status,
    headers: { get: () => null },
    json: async () => JSON.parse(text) as unknown,
    arrayBuffer: async () => new TextEncoder().encode(text).buffer,
  };
}

const RESET = 1_767_225_600_000;

describe("sync refusals", () => {
  it.each<[string, HttpAnswer, (e: Error) => void]>([
    ["a hard limit without retryAfterSec waits an hour", answer(429, { error: "traffic_limit", reason: "traffic_hard", resetAt: RESET }), (e) => {
      expect(e).toBeInstanceOf(TrafficHardLimitError);
      expect(e).toMatchObject({ resetAt: RESET, retryAfterSec: 3600 });
    }],
    ["a hard limit with retryAfterSec 0 waits an hour too", answer(429, { error: "traffic_limit", reason: "traffic_hard", resetAt: RESET, retryAfterSec: 0 }), (e) => {
      expect(e).toMatchObject({ retryAfterSec: 3600 });
    }],
    ["a 429 with the soft reason is the network's", answer(429, { error: "traffic_limit", reason: "traffic", resetAt: RESET }), (e) => {
      expect(e).toMatchObject({ name: "NetworkError", message: "server error 429", status: 429 });
    }],
    ["a 429 without a body", answer(429), (e) => expect(e).toMatchObject({ name: "NetworkError", status: 429 })],
    ["a 502 from a proxy, with an HTML page", answer(502, "<html>bad gateway</html>"), (e) => {
      expect(e).toMatchObject({ name: "NetworkError", message: "server error 502", status: 502 });
    }],
    ["a 408", answer(408), (e) => expect(e).toMatchObject({ name: "NetworkError", status: 408 })],
    ["the soft reason on another status", answer(403, { error: "traffic_limit", reason: "traffic", resetAt: RESET, message: "m" }), (e) => {
      expect(e).toBeInstanceOf(TrafficLimitError);
      expect(e).toMatchObject({ status: 403, resetAt: RESET, message: "m", details: { reason: "traffic", resetAt: RESET } });
    }],
    ["a soft reason without a finite reset is a plain refusal", answer(403, { error: "traffic_limit", reason: "traffic" }), (e) => {
      expect(e.constructor).toBe(ApiError);
    }],
    ["an unreadable body", answer(400, "{"), (e) => expect(e).toMatchObject({ code: "error", message: "API error 400: error", details: {} })],
  ])("%s", async (_name, refused, check) => {
    check(await syncRefusal(refused));
  });
});

describe("account refusals", () => {
  it.each<[string, HttpAnswer, (e: Error) => void]>([
    ["a 429 naming a code is the user's to read", answer(429, { error: "too_many_attempts", retryAfterSec: 90 }), (e) => {
      expect(e).toMatchObject({ name: "ApiError", code: "too_many_attempts", details: { retryAfterSec: 90 } });
    }],
    ["a 429 without a body", answer(429), (e) => expect(e).toMatchObject({ name: "NetworkError", message: "server error 429" })],
    ["a device limit without the list is a plain refusal", answer(403, { error: "device_limit" }), (e) => {
      expect(e.constructor).toBe(ApiError);
    }],
    ["a device limit with the list but no maximum", answer(403, { error: "device_limit", devices: [{ id: "d" }] }), (e) => {
      expect(e).toBeInstanceOf(DeviceLimitError);
      expect(e).toMatchObject({ maxDevices: 0, devices: [{ id: "d" }] });
    }],
    ["a 503", answer(503, { error: "maintenance" }), (e) => expect(e).toMatchObject({ name: "NetworkError", status: 503 })],
  ])("%s", async (_name, refused, check) => {
    check(await authRefusal(refused));
  });
});
