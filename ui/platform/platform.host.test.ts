// The adapter against the real test host: what the host reads from each
// request proves the adapter's encoding, and events travel the real stream.
import { afterEach, describe, expect, inject, it } from "vitest";
import { NetworkError } from "../../core/errors";
import { createPlatform } from "./platform";
import { type TestHostTransport, createTestHostTransport } from "./testHostTransport";
import type { Platform, Remover } from "./types";

const { base, token } = inject("testHost");

function connect(): { platform: Platform; transport: TestHostTransport } {
  const transport = createTestHostTransport(base, token);
  return { transport, platform: createPlatform(transport) };
}

async function control(what: string, body: unknown): Promise<void> {
  const response = await fetch(`${base}/control/${what}`, {
    method: "POST",
    headers: { "x-iw-token": token, "content-type": "application/json" },
    body: JSON.stringify(body),
  });
  expect(response.status, await response.clone().text()).toBe(200);
}

/** Resolves with the next value a listener hears, or fails after a while. */
function nextValue<T>(subscribe: (callback: (value: T) => void) => Remover, removers: Remover[]): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("no event arrived")), 5000);
    removers.push(
      subscribe((value) => {
        clearTimeout(timer);
        resolve(value);
      }),
    );
  });
}

describe("secrets", () => {
  const { platform } = connect();

  it("answers null for a name never set", async () => {
    await expect(platform.secrets.get("iw.neverSet.v1")).resolves.toBeNull();
  });

  it("reads back what was set, with any text, until it is deleted", async () => {
    const value = 'line one\nzwei "é" \u{1F511} \\ end';
    await platform.secrets.set("iw.roundTrip.v1", value);
    await expect(platform.secrets.get("iw.roundTrip.v1")).resolves.toBe(value);
    await platform.secrets.delete("iw.roundTrip.v1");
    await expect(platform.secrets.get("iw.roundTrip.v1")).resolves.toBeNull();
  });

  it.each(["iw.dbKey.v1", "xx.name.v1", "iw", "iw.has space", "iw.é"])(
    "refuses the name %j with the host's text",
    async (name) => {
      await expect(platform.secrets.set(name, "v")).rejects.toBe("secret name is not allowed");
    },
  );
});

describe("the encoding the host reads", () => {
  const { platform } = connect();

  it("blobs.put sends a binary body with the id in x-blob-id", async () => {
    // Only a binary body with that header reaches the header's value check.
    await expect(platform.blobs.put("ab\u00e9", Uint8Array.of(1))).rejects.toBe("bad header x-blob-id");
  });

  it("fetch keeps x-iw-meta ASCII when the URL holds é and a character above U+FFFF", async () => {
    const error = await platform
      .fetch("https://outside.invalid/caf\u00e9/\u{1F600}", { method: "GET", headers: { accept: "*/*" } })
      .catch((e: unknown) => e);
    expect(error).toBeInstanceOf(NetworkError);
    // The host itself read and answered the request (it has no such target).
    expect((error as Error).message).not.toMatch(/^ipc:|header/);
  });

  it("files.save percent-encodes a name the header could not carry", async () => {
    await control("save", null); // the dialog, once there is one, is cancelled
    const answer = await platform.files.save("Zürich é.md", Uint8Array.of(1)).catch((e: unknown) => e);
    expect(String(answer)).not.toMatch(/^ipc:|header|binary body/);
  });

  it("a wrong token is refused with a clear text", async () => {
    const stranger = createPlatform(createTestHostTransport(base, "0".repeat(token.length)));
    await expect(stranger.secrets.get("iw.a.v1")).rejects.toMatch(/^ipc: the host answered status 403/);
  });
});

describe("events from the host", () => {
  const removers: Remover[] = [];
  afterEach(() => {
    for (const remove of removers.splice(0)) remove();
  });

  it("delivers menu commands and drag states in the order the host sent them", async () => {
    const { platform, transport } = connect();
    const heard: unknown[] = [];
    const done = new Promise<void>((resolve) => {
      removers.push(
        platform.onMenu((id) => {
          heard.push(id);
          if (id === "events-test-last") resolve();
        }),
        platform.files.onDragState((dragging) => heard.push(dragging)),
      );
    });
    await transport.eventsReady();
    await control("menu", "close-window");
    await control("drag-state", true);
    await control("drag-state", false);
    await control("menu", "events-test-last");
    await done;
    expect(heard).toEqual(["close-window", true, false, "events-test-last"]);
  });

  it("calls the quit listener without arguments, and the page may refuse the quit", async () => {
    const { platform, transport } = connect();
    const args = nextValue<unknown[]>((cb) => platform.onQuitRequested((...a: unknown[]) => cb(a)), removers);
    await transport.eventsReady();
    await control("quit-request", null);
    expect(await args).toEqual([]);
    // Without an answer the host would quit after a few seconds.
    await platform.quitCancel();
  });

  it("stops delivering to a listener once its remover ran", async () => {
    const { platform, transport } = connect();
    const removedHeard: string[] = [];
    const remove = platform.onMenu((id) => removedHeard.push(id));
    const keptHeard = nextValue<string>((cb) => platform.onMenu(cb), removers);
    await transport.eventsReady();
    remove();
    await control("menu", "after-remove");
    expect(await keptHeard).toBe("after-remove");
    expect(removedHeard).toEqual([]);
  });

  it("closes the stream when the last listener goes, and opens it again for a new one", async () => {
    const { platform, transport } = connect();
    platform.onMenu(() => {})();
    await expect(transport.eventsReady()).rejects.toThrow(/nobody listens/);
    const heard = nextValue<string>((cb) => platform.onMenu(cb), removers);
    await transport.eventsReady();
    await control("menu", "after-reopen");
    expect(await heard).toBe("after-reopen");
  });
});
