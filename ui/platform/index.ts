// Picks the transport for where the page was loaded from: the app serves it
// from its own app: scheme; the test host serves it over loopback HTTP and
// hands over its token in the address.
import { createAppTransport } from "./appTransport";
import { type PlatformOptions, createPlatform } from "./platform";
import { createTestHostTransport } from "./testHostTransport";
import type { Transport } from "./transport";
import type { Platform } from "./types";

export { createPlatform, failureText, DIALOG_SETTLE_MS } from "./platform";
export type { PlatformOptions } from "./platform";
export type * from "./types";

export function transportFor(location: Location, target: Window = window): Transport {
  if (location.protocol === "app:") return createAppTransport(target);
  if (location.protocol === "http:") {
    const token = new URLSearchParams(location.search).get("token");
    if (!token) throw new Error("the page address carries no host token");
    return createTestHostTransport(location.origin, token, { fetch: (input, init) => target.fetch(input, init) });
  }
  throw new Error(`the page cannot reach a host from ${location.protocol} pages`);
}

export function createPagePlatform(options: PlatformOptions = {}): Platform {
  return createPlatform(transportFor(window.location), options);
}
