// Where the notes go when they go to the user's Dropbox: connecting (the
// browser step, then the encryption password that opens or creates the
// folder's key envelope), reconnecting after lost authorisation, attaching
// sync at start, and disconnecting, which removes the local data as signing
// out does. Every change of state is in named secrets; the wipe is marked
// before it starts and finished at the next start when it was cut short.
import { AppError, UnsyncedChangesError } from "../errors";
import { DEFAULT_KDF, type KdfParams } from "../keys/kdfParams";
import { type KeySet, deriveKeySet, sameKey } from "../keys/keySet";
import { type RekeyingRepo, settlePendingKey, switchMasterKey } from "../keys/masterKey";
import { SECRET_NAMES } from "../keys/secretNames";
import type { SecretStore } from "../keys/secrets";
import { crypto, initCrypto } from "../keys/sodium";
import { createOnTarget, openOnTarget } from "../keys/target";
import type { SchedulableEngine } from "../sync/controller";
import type { SyncReport } from "../sync/engine";
import type { HttpFetch } from "../sync/http";
import type { SyncStatus } from "../sync/status";
import type { SyncTarget } from "../sync/target";
import type { DropboxEndpoints } from "./endpoints";
import { type DropboxTokens, DropboxTokenSource } from "./oauth";
import { DropboxTarget, prefixedKv } from "./target";

export type DropboxStep = "open" | "create";

/** The account record as far as this side reads it. */
export type AccountRecord =
  | { kind: "none" }
  | { kind: "dropbox"; recoveryConfirmed: boolean; accountId?: string }
  | { kind: "cloud"; [field: string]: unknown };

/** Store key: a reconnection found another key envelope, so the sync state is reset before syncing. */
export const RESET_PENDING_KEY = "dbx:resetPending";

export interface DropboxConnectionDeps {
  appKey: string | null | undefined;
  authorizer: { authorize(): Promise<DropboxTokens>; cancel(): Promise<void> };
  fetch: HttpFetch;
  endpoints?: DropboxEndpoints;
  secrets: SecretStore;
  store: {
    getKv(key: string): Promise<string | null>;
    setKv(key: string, value: string | null): Promise<void>;
    resetSyncState(): Promise<number>;
    listPendingIds(): Promise<string[]>;
    wipe(): Promise<void>;
  };
  repo: RekeyingRepo & { keys: KeySet };
  blobs: { list(): Promise<string[]>; delete(id: string): Promise<void> };
  scheduler: {
    attach(engine: SchedulableEngine | null): void;
    detach(): Promise<void>;
    syncNow(): Promise<SyncReport | null>;
    readonly status: SyncStatus;
  };
  makeEngine(target: SyncTarget, keys: KeySet): SchedulableEngine;
  kdf?: KdfParams;
  now?: () => number;
}

interface Waiting {
  tokens: DropboxTokens;
  source: DropboxTokenSource;
  target: DropboxTarget;
  hasEnvelope: boolean;
}

/** A reconnection reached another Dropbox account than the one connected before. */
export class DropboxOtherAccountError extends AppError {
  readonly key = "acct.dropboxOther";

  constructor() {
    super("dropbox account differs from the connected one");
    this.name = "DropboxOtherAccountError";
  }
}

export function parseAccountRecord(text: string | null): AccountRecord {
  if (text === null) return { kind: "none" };
  try {
    const value: unknown = JSON.parse(text);
    if (value !== null && typeof value === "object" && !Array.isArray(value)) {
      const record = value as Record<string, unknown>;
      if (record.kind === "dropbox") {
        return {
          kind: "dropbox",
          recoveryConfirmed: record.recoveryConfirmed === true,
          ...(typeof record.accountId === "string" ? { accountId: record.accountId } : {}),
        };
      }
      if (record.kind === "cloud") return { ...record, kind: "cloud" };
    }
  } catch {
    // An unreadable record leaves the device without sync; it starts normally.
  }
  return { kind: "none" };
}

type Listener = (state: AccountRecord) => void;

export class DropboxConnection {
  private current: AccountRecord = { kind: "none" };
  private generation = 0;
  private waiting: Waiting | null = null;
  private readonly listeners = new Set<Listener>();

  constructor(private readonly deps: DropboxConnectionDeps) {}

  get configured(): boolean {
    return Boolean(this.deps.appKey);
  }

  get state(): AccountRecord {
    return this.current;
  }

  /** The step the dialog is at: which password it asks for, or none before the browser step ended. */
  get step(): DropboxStep | null {
    return this.waiting === null ? null : this.waiting.hasEnvelope ? "open" : "create";
  }

  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private setState(next: AccountRecord): void {
    this.current = next;
    for (const listener of [...this.listeners]) listener(next);
  }

  private tokenSource(refreshToken: string, access?: { accessToken: string; expiresAt: number }): DropboxTokenSource {
    return new DropboxTokenSource({
      appKey: this.deps.appKey ?? "",
      refreshToken,
      fetch: this.deps.fetch,
      endpoints: this.deps.endpoints,
      now: this.deps.now,
      ...(access ?? {}),
    });
  }

  private engineFor(source: DropboxTokenSource, keys: KeySet): SchedulableEngine {
    return this.deps.makeEngine(this.targetFor((force) => source.getAccessToken(force)), keys);
  }

  private targetFor(token: (force?: boolean) => Promise<string>): DropboxTarget {
    return new DropboxTarget({ token, kv: prefixedKv(this.deps.store), fetch: this.deps.fetch, endpoints: this.deps.endpoints });
  }

  /**
   * At page start: finishes a wipe a quit cut short, takes the stored record
   * as the state and, for a Dropbox with a refresh token in a build with an
   * app key, attaches sync.
   */
  async start(): Promise<AccountRecord> {
    if ((await this.deps.secrets.get(SECRET_NAMES.wipePending)) !== null) await this.finishWipe();
    const record = parseAccountRecord(await this.deps.secrets.get(SECRET_NAMES.account));
    this.setState(record);
    if (record.kind !== "dropbox" || !this.configured) return record;
    const refresh = await this.deps.secrets.get(SECRET_NAMES.dropboxRefresh);
    if (refresh !== null) this.deps.scheduler.attach(this.engineFor(this.tokenSource(refresh), this.deps.repo.keys));
    return record;
  }

  async startDropbox(): Promise<DropboxStep> {
    if (!this.configured) throw new AppError("dropbox app key is not configured");
    if (this.current.kind === "cloud") throw new AppError("sign out of Inkwarden Cloud before connecting Dropbox");
    const mine = ++this.generation;
    this.waiting = null;
    const tokens = await this.deps.authorizer.authorize();
    if (this.current.kind === "dropbox" && this.current.accountId && tokens.accountId && this.current.accountId !== tokens.accountId) {
      throw new DropboxOtherAccountError();
    }
    const source = this.tokenSource(tokens.refreshToken, tokens);
    const target = this.targetFor((force) => source.getAccessToken(force));
    const envelope = await target.getKeyEnvelope();
    if (this.generation !== mine) throw new AppError("dropbox connection was cancelled");
    this.waiting = { tokens, source, target, hasEnvelope: envelope !== null };
    return this.waiting.hasEnvelope ? "open" : "create";
  }

  /** Opens or creates the folder's key envelope with the password; answers a new recovery key, if one was made. */
  async finishDropbox(password: string): Promise<{ recoveryKey: string | null }> {
    const waiting = this.waiting;
    if (waiting === null) throw new AppError("dropbox connection is not started");
    if (this.current.kind === "cloud") throw new AppError("sign out of Inkwarden Cloud before connecting Dropbox");
    const { secrets, store, repo } = this.deps;
    const reconnecting = this.current.kind === "dropbox";
    const masterDeps = { repo, secrets };
    let keys: KeySet;
    let recoveryKey: string | null = null;
    if (waiting.hasEnvelope) {
      ({ keys } = await openOnTarget(waiting.target, password));
      if (reconnecting && !sameKey(keys.mk, repo.keys.mk)) await store.setKv(RESET_PENDING_KEY, "1");
    } else {
      if (reconnecting) await store.setKv(RESET_PENDING_KEY, "1");
      await settlePendingKey(masterDeps);
      const created = await createOnTarget(waiting.target, password, { masterKey: repo.keys.mk, params: this.deps.kdf ?? DEFAULT_KDF });
      keys = created.keys;
      recoveryKey = created.recoveryKey;
      await secrets.set(SECRET_NAMES.pendingRecovery, recoveryKey);
    }
    await switchMasterKey(masterDeps, keys);
    if ((await store.getKv(RESET_PENDING_KEY)) !== null) {
      await this.deps.scheduler.detach();
      // Removes every dbx: key, the marker among them.
      await store.resetSyncState();
    }
    await secrets.set(SECRET_NAMES.dropboxRefresh, waiting.tokens.refreshToken);
    this.waiting = null;
    const record: AccountRecord = {
      kind: "dropbox",
      recoveryConfirmed: recoveryKey === null,
      ...(waiting.tokens.accountId !== null ? { accountId: waiting.tokens.accountId } : {}),
    };
    await secrets.set(SECRET_NAMES.account, JSON.stringify(record));
    this.setState(record);
    this.deps.scheduler.attach(this.engineFor(waiting.source, keys));
    return { recoveryKey };
  }

  /** Ends a first step still under way (it fails with the cancelled text) and forgets a waiting connection. */
  async cancelDropbox(): Promise<void> {
    this.generation += 1;
    this.waiting = null;
    await this.deps.authorizer.cancel();
  }

  async getPendingRecoveryKey(): Promise<string | null> {
    return this.deps.secrets.get(SECRET_NAMES.pendingRecovery);
  }

  async confirmRecoveryKey(): Promise<void> {
    await this.deps.secrets.delete(SECRET_NAMES.pendingRecovery);
    if (this.current.kind !== "dropbox") return;
    const record: AccountRecord = { ...this.current, recoveryConfirmed: true };
    await this.deps.secrets.set(SECRET_NAMES.account, JSON.stringify(record));
    this.setState(record);
  }

  /** Disconnects and removes the local data; unless told to discard them, refuses while changes are unsent. */
  async disconnect(options: { discardUnsynced: boolean }): Promise<void> {
    if (this.current.kind === "none") return;
    if (!options.discardUnsynced) {
      await this.deps.scheduler.syncNow();
      const pending = (await this.deps.store.listPendingIds()).length;
      if (pending > 0) throw new UnsyncedChangesError(pending);
    }
    const { secrets } = this.deps;
    await secrets.set(SECRET_NAMES.wipePending, "1");
    await this.deps.scheduler.detach();
    for (const name of [SECRET_NAMES.account, SECRET_NAMES.session, SECRET_NAMES.dropboxRefresh, SECRET_NAMES.pendingRecovery] as const) {
      await secrets.delete(name);
    }
    this.waiting = null;
    this.generation += 1;
    this.setState({ kind: "none" });
    await this.finishWipe();
  }

  private async finishWipe(): Promise<void> {
    const { store, blobs, secrets, repo } = this.deps;
    await store.wipe();
    for (const id of await blobs.list()) await blobs.delete(id);
    await initCrypto();
    const fresh = crypto().randombytes_buf(32);
    await secrets.setMasterKey(fresh);
    await secrets.clearNextMasterKey();
    repo.keys = deriveKeySet(fresh);
    await secrets.delete(SECRET_NAMES.wipePending);
  }
}
