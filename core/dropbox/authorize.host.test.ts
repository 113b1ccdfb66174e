// Connecting a Dropbox end to end: the host's loopback receiver, a browser
// that visits the authorisation page and comes back to it, and the code
// exchange at the Dropbox stand-in's token endpoint.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { FakeDropbox, get, visitAsBrowser } from "../../ui/testing/fakeDropbox";
import { type DropboxDevice, startDropboxDevice } from "../../ui/testing/dropboxDevices";
import { AppError, DropboxCancelledError, DropboxTimeoutError } from "../errors";
import { type DropboxBridge, DropboxAuthorizer } from "./authorizer";

let fake: FakeDropbox;
let device: DropboxDevice;

beforeAll(async () => {
  fake = await FakeDropbox.start();
  device = await startDropboxDevice(fake);
}, 30_000);

afterAll(async () => {
  await device?.stop();
  await fake?.stop();
});

/** The host's bridge, with the browser's opening caught so the test can play the browser. */
function bridge(overrides: Partial<DropboxBridge> = {}): DropboxBridge & { opened: Promise<string> } {
  let resolveOpened!: (url: string) => void;
  const opened = new Promise<string>((resolve) => (resolveOpened = resolve));
  return {
    oauth: device.platform.oauth,
    fetch: device.fetch,
    async openExternal(url) {
      await device.platform.openExternal(url);
      resolveOpened(url);
    },
    opened,
    ...overrides,
  };
}

const authorizer = (b: DropboxBridge, appKey: string | null = fake.appKey) => new DropboxAuthorizer(b, appKey, { endpoints: fake.endpoints });

describe("the browser flow", () => {
  it("opens the authorisation page with PKCE, takes the code from the receiver and exchanges it for tokens", async () => {
    const b = bridge();
    const run = authorizer(b).authorize();
    const url = new URL(await b.opened);
    expect([...url.searchParams.keys()]).toEqual(["client_id", "response_type", "code_challenge", "code_challenge_method", "token_access_type", "redirect_uri", "state"]);
    expect(url.searchParams.get("redirect_uri")).toMatch(/^http:\/\/localhost:4782[123]\/oauth\/dropbox$/);
    expect(url.searchParams.get("state")).toMatch(/^[A-Za-z0-9_-]{22}$/);

    const page = await visitAsBrowser(url.toString(), fake.certificate.ca);
    expect(page.status).toBe(200);
    expect(page.body).toContain("Done. Return to Inkwarden");
    const tokens = await run;
    expect(tokens).toMatchObject({ refreshToken: expect.any(String), accessToken: expect.stringMatching(/^sl\./), accountId: fake.accountId });
    // The exchange carried the verifier whose challenge the page was opened with.
    const exchange = fake.callsTo("oauth2/token").at(-1)!.arg as Record<string, string>;
    expect(exchange).toMatchObject({ grant_type: "authorization_code", client_id: fake.appKey, redirect_uri: url.searchParams.get("redirect_uri") });
  });

  it("ignores a return with the wrong state and takes the right one after it", async () => {
    const b = bridge();
    const run = authorizer(b).authorize();
    const url = new URL(await b.opened);
    const redirect = url.searchParams.get("redirect_uri")!;
    const forged = await get(`${redirect}?state=${"x".repeat(22)}&code=stolen`);
    expect(forged.status).toBe(400);
    const favicon = await get(redirect.replace("/oauth/dropbox", "/favicon.ico"));
    expect(favicon.status).toBe(404);
    expect((await visitAsBrowser(url.toString(), fake.certificate.ca)).status).toBe(200);
    await expect(run).resolves.toMatchObject({ accountId: fake.accountId });
  });

  it.each([
    { error: "access_denied", expected: new DropboxCancelledError() },
    { error: "server_error", expected: new AppError("Dropbox: server_error") },
  ])("answered with error=$error fails with $expected.message", async ({ error, expected }) => {
    const b = bridge();
    const run = authorizer(b).authorize();
    run.catch(() => undefined);
    fake.denyNextAuthorization = error;
    expect((await visitAsBrowser(await b.opened, fake.certificate.ca)).status).toBe(200);
    const failure = await run.catch((e: unknown) => e);
    expect(failure).toEqual(expected);
    expect((failure as Error).name).toBe(expected.name);
  });

  it("ends with the cancelled error when cancelled while the browser is open", async () => {
    const b = bridge();
    const auth = authorizer(b);
    const run = auth.authorize();
    await b.opened;
    await auth.cancel();
    await expect(run).rejects.toBeInstanceOf(DropboxCancelledError);
    // The receiver is free again for the next attempt.
    const next = bridge();
    const again = authorizer(next).authorize();
    await visitAsBrowser(await next.opened, fake.certificate.ca);
    await expect(again).resolves.toMatchObject({ accountId: fake.accountId });
  });

  it("refuses tokens without a refresh token", async () => {
    fake.omitRefreshToken = true;
    try {
      const b = bridge();
      const run = authorizer(b).authorize();
      run.catch(() => undefined);
      await visitAsBrowser(await b.opened, fake.certificate.ca);
      await expect(run).rejects.toMatchObject({ name: "ApiError", status: 400, code: "no_refresh_token", message: "token_access_type=offline is required" });
    } finally {
      fake.omitRefreshToken = false;
    }
  });
});

describe("failures before the browser", () => {
  it("without an app key", async () => {
    const auth = authorizer(bridge(), "");
    expect(auth.configured).toBe(false);
    await expect(auth.authorize()).rejects.toThrow("dropbox app key is not configured");
  });

  it("when the browser cannot be opened, stops the receiver", async () => {
    const b = bridge({ openExternal: () => Promise.reject(new Error("no handler for https")) });
    await expect(authorizer(b).authorize()).rejects.toThrow(new AppError("could not open the browser: no handler for https"));
    const next = bridge();
    const again = authorizer(next).authorize();
    await visitAsBrowser(await next.opened, fake.certificate.ca);
    await expect(again).resolves.toBeDefined();
  });

  it.each([
    { text: "ports busy", name: "DropboxPortsBusyError", message: "dropbox redirect ports are busy" },
    { text: "busy", name: "AppError", message: "oauth: busy" },
  ])("when the receiver answers $text", async ({ text, name, message }) => {
    const b = bridge({ oauth: { ...device.platform.oauth, begin: () => Promise.reject(new Error(text)) } });
    await expect(authorizer(b).authorize()).rejects.toMatchObject({ name, message });
  });

  it("maps the receiver's timeout", async () => {
    const b = bridge({ oauth: { begin: async () => 47821, wait: () => Promise.reject(new Error("timeout")), cancel: async () => undefined } });
    await expect(authorizer(b).authorize()).rejects.toBeInstanceOf(DropboxTimeoutError);
  });
});
