// Records the store's traffic for the power-loss tests of the host, which
// replay it natively. Run by CTest before those tests; the folder to write
// into comes from IW_STORE_TRACE_DIR.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, expect, it } from "vitest";
import { createPlatform } from "../../ui/platform/platform";
import { createTestHostTransport } from "../../ui/platform/testHostTransport";
import type { Platform } from "../../ui/platform/types";
import { type RunningTestHost, startTestHost } from "../../ui/testing/testHost";
import { recordStoreTrace } from "./storeWorkload";

let host: RunningTestHost;
let platform: Platform;

beforeAll(async () => {
  host = await startTestHost();
  platform = createPlatform(createTestHostTransport(host.base, host.token));
});
afterAll(() => host?.stop());

it.each(["short", "long"] as const)("records the %s store workload", async (kind) => {
  const folder = process.env.IW_STORE_TRACE_DIR;
  if (!folder) throw new Error("IW_STORE_TRACE_DIR names no folder to write the traces into");
  await platform.boot();
  await platform.resetLocalData();
  const entries = await recordStoreTrace(platform, kind);
  expect(entries.filter((e) => "blob" in e).length).toBeGreaterThan(0);
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, `store-${kind}.json`), JSON.stringify({ entries }));
});
