// A stand-in for the parts of Dropbox the app calls: the authorisation page,
// the token endpoint, folder listings with cursors, metadata, downloads and
// conditional uploads with revisions. It speaks HTTPS on loopback with a
// certificate made for the run; RPC calls must reach it as 127.0.0.1 and
// content calls as localhost, as the two real hosts are apart. Tests can
// make it answer busy or failing, lose an answer after doing the work, and
// write files as another device would. Test tree only: never in the page.
import { createHash, randomBytes } from "node:crypto";
import { type IncomingMessage, type ServerResponse, request as httpRequest } from "node:http";
import { type Server, createServer, request as httpsRequest } from "node:https";
import type { AddressInfo } from "node:net";
import type { DropboxEndpoints } from "../../core/dropbox/endpoints";
import { type TestCertificate, makeTestCertificate } from "./testCertificate";

export interface SeenRequest {
  host: string;
  /** The path after /2/, or the OAuth path. */
  path: string;
  /** Dropbox-API-Arg as it arrived, for content calls. */
  rawArg: string | null;
  arg: unknown;
  authorization: string | null;
}

export interface InjectedAnswer {
  status: number;
  body?: unknown;
  headers?: Record<string, string>;
}

interface Rule {
  path: string;
  times: number;
  /** Answer this instead of doing the call. */
  answer?: InjectedAnswer;
  /** Do the call, then close the connection without an answer. */
  lose?: boolean;
  /** Only calls whose argument path is this. */
  argPath?: string;
}

interface StoredFile {
  path: string;
  rev: string;
  bytes: Buffer;
}

interface CursorState {
  folder: string;
  pending: string[];
  seq: number;
  limit: number;
}

const RPC_PATHS = new Set(["files/list_folder", "files/list_folder/continue", "files/get_metadata"]);
const CONTENT_PATHS = new Set(["files/download", "files/upload"]);

function base64Url(bytes: Buffer): string {
  return bytes.toString("base64").replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

function asciiJson(value: unknown): string {
  return JSON.stringify(value).replace(/[\u007f-\uffff]/g, (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, "0")}`);
}

function readBody(req: IncomingMessage): Promise<Buffer> {
  return new Promise((resolve, reject) => {
    const chunks: Buffer[] = [];
    req.on("data", (chunk: Buffer) => chunks.push(chunk));
    req.on("end", () => resolve(Buffer.concat(chunks)));
    req.on("error", reject);
  });
}

const parentOf = (path: string) => path.slice(0, path.lastIndexOf("/")) || "/";
const nameOf = (path: string) => path.slice(path.lastIndexOf("/") + 1);

export class FakeDropbox {
  readonly requests: SeenRequest[] = [];
  /** Set to leave out the dropbox-api-result header of downloads. */
  omitResultHeader = false;
  /** Set to leave the refresh token out of the code exchange's answer. */
  omitRefreshToken = false;
  /** The browser's next visit to the authorisation page is answered with this error instead of a code. */
  denyNextAuthorization: string | null = null;
  accountId = "dbid:AAH4f99T0taONIb-OurWxbNQ6ywGRopQngc";
  accessTokenLifetimeSec = 14_400;

  private readonly files = new Map<string, StoredFile>();
  private readonly revisions = new Map<string, Buffer>();
  private readonly folders = new Set<string>();
  private readonly changes: { seq: number; path: string }[] = [];
  private readonly cursors = new Map<string, CursorState>();
  private readonly codes = new Map<string, { challenge: string; redirectUri: string }>();
  private readonly accessTokens = new Map<string, { expiresAt: number; refreshToken: string }>();
  private readonly refreshTokens = new Set<string>();
  private rules: Rule[] = [];
  private seq = 0;
  private revCounter = 0x15f000000;

  private constructor(
    private readonly server: Server,
    readonly certificate: TestCertificate,
    readonly appKey: string,
    readonly port: number,
  ) {}

  static async start(appKey = "fake-app-key"): Promise<FakeDropbox> {
    const certificate = makeTestCertificate();
    let fake: FakeDropbox | null = null;
    const server = createServer({ key: certificate.key, cert: certificate.cert }, (req, res) => {
      void fake!.handle(req, res).catch((error: unknown) => {
        res.writeHead(500, { "Content-Type": "text/plain" });
        res.end(String(error));
      });
    });
    await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
    fake = new FakeDropbox(server, certificate, appKey, (server.address() as AddressInfo).port);
    return fake;
  }

  get endpoints(): DropboxEndpoints {
    return { web: `https://127.0.0.1:${this.port}`, api: `https://127.0.0.1:${this.port}`, content: `https://localhost:${this.port}` };
  }

  /** What a test host needs to reach this stand-in through its proxy. */
  get hostEnv(): Record<string, string> {
    return { IW_TESTHOST_CA_FILE: this.certificate.caFile, IW_TESTHOST_DROPBOX_HOSTS: "127.0.0.1,localhost" };
  }

  async stop(): Promise<void> {
    this.server.closeAllConnections();
    await new Promise<void>((resolve) => this.server.close(() => resolve()));
    this.certificate.remove();
  }

  // ---- what tests arrange ----

  /** The next `times` calls of `path` get this answer. */
  inject(path: string, answer: InjectedAnswer, times = 1, argPath?: string): void {
    this.rules.push({ path, times, answer, argPath });
  }

  /** The next `times` calls of `path` are carried out and their answers lost. */
  loseAnswer(path: string, times = 1, argPath?: string): void {
    this.rules.push({ path, times, lose: true, argPath });
  }

  clearRules(): void {
    this.rules = [];
  }

  expireAccessTokens(): void {
    for (const token of this.accessTokens.values()) token.expiresAt = 0;
  }

  revokeRefreshTokens(): void {
    this.refreshTokens.clear();
    this.accessTokens.clear();
  }

  /** Every cursor given out so far answers "reset" from now on. */
  resetCursors(): void {
    this.cursors.clear();
  }

  /** An empty app folder again; tokens stay valid. */
  clearFiles(): void {
    this.files.clear();
    this.revisions.clear();
    this.folders.clear();
    this.changes.length = 0;
    this.cursors.clear();
  }

  makeFolder(path: string): void {
    this.folders.add(path.toLowerCase());
  }

  /** A write by someone else: the file gets a new Dropbox rev. */
  writeFile(path: string, bytes: Uint8Array | string): string {
    return this.store(path, Buffer.from(typeof bytes === "string" ? Buffer.from(bytes, "utf8") : bytes));
  }

  readFile(path: string): Buffer | null {
    return this.files.get(path.toLowerCase())?.bytes ?? null;
  }

  readJson(path: string): unknown {
    const bytes = this.readFile(path);
    return bytes === null ? null : JSON.parse(bytes.toString("utf8"));
  }

  revOf(path: string): string | null {
    return this.files.get(path.toLowerCase())?.rev ?? null;
  }

  paths(): string[] {
    return [...this.files.values()].map((f) => f.path).sort();
  }

  clearRequests(): void {
    this.requests.length = 0;
  }

  callsTo(path: string): SeenRequest[] {
    return this.requests.filter((r) => r.path === path);
  }

  // ---- the service ----

  private store(path: string, bytes: Buffer): string {
    this.revCounter += 1;
    const rev = `0${this.revCounter.toString(16)}`;
    this.files.set(path.toLowerCase(), { path, rev, bytes });
    this.revisions.set(rev, bytes);
    this.seq += 1;
    this.changes.push({ seq: this.seq, path: path.toLowerCase() });
    return rev;
  }

  private metadata(file: StoredFile): Record<string, unknown> {
    return {
      ".tag": "file",
      name: nameOf(file.path),
      path_lower: file.path.toLowerCase(),
      path_display: file.path,
      id: `id:${createHash("sha256").update(file.path.toLowerCase()).digest("hex").slice(0, 16)}`,
      rev: file.rev,
      size: file.bytes.length,
      server_modified: "2026-12-31T12:00:00Z",
    };
  }

  private takeRule(path: string, argPath: string | null): Rule | null {
    const at = this.rules.findIndex((r) => r.path === path && (r.argPath === undefined || r.argPath === argPath));
    if (at < 0) return null;
    const rule = this.rules[at]!;
    rule.times -= 1;
    if (rule.times <= 0) this.rules.splice(at, 1);
    return rule;
  }

  private async handle(req: IncomingMessage, res: ServerResponse): Promise<void> {
    const url = new URL(req.url ?? "/", `https://${req.headers.host ?? "127.0.0.1"}`);
    const host = (req.headers.host ?? "").replace(/:\d+$/, "");
    const body = await readBody(req);
    if (req.method === "GET" && url.pathname === "/oauth2/authorize") return this.authorizePage(url, res);
    if (req.method !== "POST") return json(res, 405, { error: "method not allowed" });
    if (url.pathname === "/oauth2/token") {
      this.requests.push({ host, path: "oauth2/token", rawArg: null, arg: Object.fromEntries(new URLSearchParams(body.toString("utf8"))), authorization: null });
      const rule = this.takeRule("oauth2/token", null);
      if (rule?.answer) return answerWith(res, rule.answer);
      return this.token(req, body, res);
    }
    if (!url.pathname.startsWith("/2/")) return json(res, 404, { error: "not found" });
    const path = url.pathname.slice(3);
    const rawArg = typeof req.headers["dropbox-api-arg"] === "string" ? req.headers["dropbox-api-arg"] : null;
    let arg: unknown;
    try {
      arg = CONTENT_PATHS.has(path) ? JSON.parse(rawArg ?? "null") : JSON.parse(body.toString("utf8"));
    } catch {
      return text(res, 400, `Error in call to API function "${path}": could not decode input as JSON`);
    }
    const authorization = req.headers.authorization ?? null;
    this.requests.push({ host, path, rawArg, arg, authorization });
    if (RPC_PATHS.has(path) && host !== "127.0.0.1") return text(res, 400, `${path} is an RPC call: use the API host`);
    if (CONTENT_PATHS.has(path) && host !== "localhost") return text(res, 400, `${path} is a content call: use the content host`);
    if (!RPC_PATHS.has(path) && !CONTENT_PATHS.has(path)) return text(res, 400, `Unknown API function: "${path}"`);

    const argPath = arg !== null && typeof arg === "object" && typeof (arg as { path?: unknown }).path === "string" ? (arg as { path: string }).path : null;
    const rule = this.takeRule(path, argPath);
    if (rule?.answer) return answerWith(res, rule.answer);

    const token = /^Bearer (.+)$/.exec(authorization ?? "")?.[1];
    const held = token === undefined ? undefined : this.accessTokens.get(token);
    if (held === undefined) return json(res, 401, { error_summary: "invalid_access_token/..", error: { ".tag": "invalid_access_token" } });
    if (held.expiresAt <= Date.now()) return json(res, 401, { error_summary: "expired_access_token/..", error: { ".tag": "expired_access_token" } });

    const args = (arg ?? {}) as Record<string, unknown>;
    const respond = (status: number, payload: unknown, headers: Record<string, string> = {}, raw?: Buffer) => {
      if (rule?.lose) {
        req.socket.destroy();
        return;
      }
      if (raw !== undefined) {
        res.writeHead(status, { "Content-Type": "application/octet-stream", ...headers });
        res.end(raw);
      } else {
        json(res, status, payload);
      }
    };
    switch (path) {
      case "files/list_folder":
        return respond(...this.listFolder(args));
      case "files/list_folder/continue":
        return respond(...this.listContinue(args));
      case "files/get_metadata": {
        const file = this.files.get(String(args.path).toLowerCase());
        return file ? respond(200, this.metadata(file)) : respond(...notFound());
      }
      case "files/download": {
        const wanted = String(args.path);
        let file: StoredFile | undefined;
        if (wanted.startsWith("rev:")) {
          const bytes = this.revisions.get(wanted.slice(4));
          const current = [...this.files.values()].find((f) => this.revisions.get(f.rev) === bytes);
          if (bytes !== undefined && current) file = { ...current, rev: wanted.slice(4), bytes };
        } else {
          file = this.files.get(wanted.toLowerCase());
        }
        if (!file) return respond(...notFound());
        const headers: Record<string, string> = this.omitResultHeader ? {} : { "Dropbox-API-Result": asciiJson(this.metadata(file)) };
        return respond(200, null, headers, file.bytes);
      }
      case "files/upload":
        return respond(...this.upload(args, body));
    }
  }

  private listFolder(args: Record<string, unknown>): [number, unknown] {
    const folder = String(args.path).toLowerCase();
    if (args.recursive !== false || args.include_deleted !== false) return [400, { error_summary: "unexpected arguments" }];
    const exists = this.folders.has(folder) || [...this.files.keys()].some((p) => p.startsWith(`${folder}/`));
    if (!exists) return notFound();
    const limit = typeof args.limit === "number" ? args.limit : 2000;
    const names = this.childrenOf(folder);
    return this.page({ folder, pending: names, seq: this.seq, limit });
  }

  private listContinue(args: Record<string, unknown>): [number, unknown] {
    const state = this.cursors.get(String(args.cursor));
    if (!state) return [409, { error_summary: "reset/..", error: { ".tag": "reset" } }];
    if (state.pending.length > 0) return this.page({ ...state });
    const changed = new Set(this.changes.filter((c) => c.seq > state.seq && parentOf(c.path) === state.folder).map((c) => c.path));
    return this.page({ folder: state.folder, pending: [...changed].sort(), seq: this.seq, limit: state.limit });
  }

  private childrenOf(folder: string): string[] {
    const out = new Set<string>();
    for (const path of [...this.files.keys(), ...this.folders]) {
      if (!path.startsWith(`${folder}/`)) continue;
      const rest = path.slice(folder.length + 1);
      out.add(`${folder}/${rest.split("/")[0]}`);
    }
    return [...out].sort();
  }

  private page(state: CursorState): [number, unknown] {
    const take = state.pending.slice(0, state.limit);
    const rest = state.pending.slice(state.limit);
    const entries = take.map((path) => {
      const file = this.files.get(path);
      return file ? this.metadata(file) : { ".tag": "folder", name: nameOf(path), path_lower: path, path_display: path };
    });
    const cursor = base64Url(randomBytes(24));
    this.cursors.set(cursor, { folder: state.folder, pending: rest, seq: state.seq, limit: state.limit });
    return [200, { entries, cursor, has_more: rest.length > 0 }];
  }

  private upload(args: Record<string, unknown>, body: Buffer): [number, unknown] {
    const path = String(args.path);
    const mode = args.mode as { ".tag"?: string; update?: string } | undefined;
    if (args.autorename !== false || args.mute !== true || args.strict_conflict !== false) return [400, { error_summary: "unexpected arguments" }];
    const existing = this.files.get(path.toLowerCase());
    if (mode?.[".tag"] === "add") {
      if (existing) return conflict();
    } else if (mode?.[".tag"] === "update") {
      if (!existing) return notFound();
      if (existing.rev !== mode.update) return conflict();
    } else {
      return [400, { error_summary: "unexpected mode" }];
    }
    this.store(path, body);
    return [200, this.metadata(this.files.get(path.toLowerCase())!)];
  }

  private authorizePage(url: URL, res: ServerResponse): void {
    const q = url.searchParams;
    const redirect = q.get("redirect_uri") ?? "";
    const state = q.get("state") ?? "";
    const wellFormed =
      q.get("client_id") === this.appKey &&
      q.get("response_type") === "code" &&
      q.get("code_challenge_method") === "S256" &&
      q.get("token_access_type") === "offline" &&
      /^[A-Za-z0-9_-]{43}$/.test(q.get("code_challenge") ?? "") &&
      /^http:\/\/localhost:\d+\/oauth\/dropbox$/.test(redirect) &&
      state !== "" &&
      !q.has("scope");
    if (!wellFormed) return text(res, 400, "bad authorisation request");
    const target = new URL(redirect);
    if (this.denyNextAuthorization !== null) {
      target.searchParams.set("error", this.denyNextAuthorization);
      this.denyNextAuthorization = null;
    } else {
      const code = base64Url(randomBytes(16));
      this.codes.set(code, { challenge: q.get("code_challenge")!, redirectUri: redirect });
      target.searchParams.set("code", code);
    }
    target.searchParams.set("state", state);
    res.writeHead(302, { Location: target.toString() });
    res.end();
  }

  private token(req: IncomingMessage, body: Buffer, res: ServerResponse): void {
    if (req.headers["content-type"] !== "application/x-www-form-urlencoded") return json(res, 400, { error: "invalid_request", error_description: "bad content type" });
    const form = new URLSearchParams(body.toString("utf8"));
    if (form.get("client_id") !== this.appKey) return json(res, 400, { error: "invalid_client", error_description: "unknown client" });
    const grant = form.get("grant_type");
    if (grant === "authorization_code") {
      const code = this.codes.get(form.get("code") ?? "");
      this.codes.delete(form.get("code") ?? "");
      const verifier = form.get("code_verifier") ?? "";
      const matches = code !== undefined && base64Url(createHash("sha256").update(verifier).digest()) === code.challenge && form.get("redirect_uri") === code.redirectUri;
      if (!matches) return json(res, 400, { error: "invalid_grant", error_description: "code doesn't exist or has expired" });
      const refreshToken = base64Url(randomBytes(24));
      this.refreshTokens.add(refreshToken);
      const access = this.issueAccess(refreshToken);
      return json(res, 200, {
        access_token: access,
        token_type: "bearer",
        expires_in: this.accessTokenLifetimeSec,
        ...(this.omitRefreshToken ? {} : { refresh_token: refreshToken }),
        scope: "files.content.read files.content.write",
        uid: "12345",
        account_id: this.accountId,
      });
    }
    if (grant === "refresh_token") {
      const refreshToken = form.get("refresh_token") ?? "";
      if (!this.refreshTokens.has(refreshToken)) return json(res, 400, { error: "invalid_grant", error_description: "refresh token is invalid or revoked" });
      return json(res, 200, { access_token: this.issueAccess(refreshToken), token_type: "bearer", expires_in: this.accessTokenLifetimeSec });
    }
    return json(res, 400, { error: "unsupported_grant_type", error_description: "unknown grant" });
  }

  private issueAccess(refreshToken: string): string {
    const token = `sl.${base64Url(randomBytes(24))}`;
    this.accessTokens.set(token, { expiresAt: Date.now() + this.accessTokenLifetimeSec * 1000, refreshToken });
    return token;
  }

  /** A refresh token the fake accepts, as if a browser step had happened long ago. */
  grantRefreshToken(): string {
    const refreshToken = base64Url(randomBytes(24));
    this.refreshTokens.add(refreshToken);
    return refreshToken;
  }
}

function notFound(): [number, unknown] {
  return [409, { error_summary: "path/not_found/..", error: { ".tag": "path", path: { ".tag": "not_found" } } }];
}

function conflict(): [number, unknown] {
  return [409, { error_summary: "path/conflict/file/..", error: { ".tag": "path", reason: { ".tag": "conflict", conflict: { ".tag": "file" } } } }];
}

function json(res: ServerResponse, status: number, payload: unknown): void {
  res.writeHead(status, { "Content-Type": "application/json" });
  res.end(JSON.stringify(payload));
}

function text(res: ServerResponse, status: number, body: string): void {
  res.writeHead(status, { "Content-Type": "text/plain; charset=utf-8" });
  res.end(body);
}

function answerWith(res: ServerResponse, answer: InjectedAnswer): void {
  const isText = typeof answer.body === "string";
  res.writeHead(answer.status, { "Content-Type": isText ? "text/plain" : "application/json", ...answer.headers });
  res.end(answer.body === undefined ? "" : isText ? (answer.body as string) : JSON.stringify(answer.body));
}

/**
 * What the user's browser does with the authorisation URL: opens the page
 * (here it redirects at once), follows the redirect to the loopback receiver
 * and shows what that answered.
 */
export async function visitAsBrowser(authorizationUrl: string, ca: Buffer): Promise<{ status: number; body: string; location: string }> {
  const first = await get(authorizationUrl, ca);
  if (first.status !== 302 || !first.location) throw new Error(`authorisation page answered ${first.status}: ${first.body}`);
  const back = await get(first.location, ca);
  return { ...back, location: first.location };
}

/** One GET as a browser sends it (Host as in the URL). */
export function get(url: string, ca?: Buffer): Promise<{ status: number; body: string; location: string | null }> {
  return new Promise((resolve, reject) => {
    const target = new URL(url);
    const send = target.protocol === "https:" ? httpsRequest : httpRequest;
    const req = send(target, { method: "GET", ...(ca ? { ca } : {}) }, (res) => {
      const chunks: Buffer[] = [];
      res.on("data", (c: Buffer) => chunks.push(c));
      res.on("end", () =>
        resolve({ status: res.statusCode ?? 0, body: Buffer.concat(chunks).toString("utf8"), location: (res.headers.location as string | undefined) ?? null }),
      );
    });
    req.on("error", reject);
    req.end();
  });
}
