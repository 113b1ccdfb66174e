// Where this device's notes sync to, and every change between "nowhere" and
// an account: sign-up, sign-in, recovery, sign-out, account deletion here or
// elsewhere. Each state gets its engine attached to the scheduler. The two
// destructive operations write a marker secret first and delete it last, so
// that one cut short by a crash or a quit is finished by the next start
// before anything is shown.
import type { DropboxConnection, DropboxStep } from "../dropbox/connection";
import { ApiError, AppError, RekeyFailedError, UnsyncedChangesError } from "../errors";
import type { KdfParams } from "../keys/kdfParams";
import { type KeySet, MASTER_KEY_LENGTH, deriveKeySet, sameKey } from "../keys/keySet";
import { type MasterKeyDeps, settlePendingKey, switchMasterKey } from "../keys/masterKey";
import { SECRET_NAMES } from "../keys/secretNames";
import type { SecretStore } from "../keys/secrets";
import { crypto } from "../keys/sodium";
import type { LocalStore } from "../store/localStore";
import type { BlobStore, NotesRepo } from "../store/notesRepo";
import {
  CloudAuthClient,
  type DeviceDescriptor,
  type RemoteVersion,
  type Session,
  type SignInKeyCache,
  normalizeEmail,
} from "../sync/authClient";
import { CloudSyncTarget } from "../sync/cloudTarget";
import type { SchedulableEngine, SyncController } from "../sync/controller";
import type { HttpFetch } from "../sync/http";
import type { SyncTarget } from "../sync/target";
import { type AccountMeta, NO_ACCOUNT, accountMetaText, parseAccountMeta } from "./meta";

export type AccountListener = (state: AccountMeta) => void;

export interface AccountManagerDeps {
  repo: NotesRepo;
  store: LocalStore;
  blobs: BlobStore;
  scheduler: SyncController;
  secrets: SecretStore;
  apiUrl: () => string;
  device: () => DeviceDescriptor;
  fetch: HttpFetch;
  makeEngine: (target: SyncTarget, keys: KeySet) => SchedulableEngine;
  /** Password hashing parameters of new envelopes; the client's defaults unless given. */
  kdf?: KdfParams;
  random?: (n: number) => Uint8Array;
  /** The Dropbox side, made with the same scheduler; without it Dropbox is not offered. */
  dropbox?: DropboxConnection;
}

export interface SignInRequest {
  email: string;
  password: string;
  totp?: string;
  cache?: SignInKeyCache;
  /** A device of the account to give up its place for this one (device limit). */
  replaceDeviceId?: string;
}

export interface RecoverRequest {
  email: string;
  recoveryKey: string;
  newPassword: string;
  replaceDeviceId?: string;
}

/** Why the account was left without this device's help. */
export type SignedOutReason = "deleted" | "revoked";

const { account: ACCOUNT, session: SESSION, dropboxRefresh: DROPBOX_REFRESH, pendingRecovery: PENDING_RECOVERY } = SECRET_NAMES;
const { wipePending: WIPE_PENDING, accountDeleted: ACCOUNT_DELETED } = SECRET_NAMES;

export class AccountManager {
  private current: AccountMeta = NO_ACCOUNT;
  private readonly listeners: AccountListener[] = [];
  private remoteDeletion: Promise<void> | null = null;
  private deletedNotice = false;
  private unwatch: (() => void) | null = null;
  private unwatchDropbox: (() => void) | null = null;

  constructor(private readonly deps: AccountManagerDeps) {}

  get state(): AccountMeta {
    return this.current;
  }

  /** The account was deleted elsewhere; the settings say so until dismissed. */
  get accountDeletedRemotely(): boolean {
    return this.deletedNotice;
  }

  /** A Dropbox app key is present, so connecting Dropbox is offered. */
  get dropboxConfigured(): boolean {
    return this.deps.dropbox?.configured ?? false;
  }

  /** The step the Dropbox dialog is at, or none before its browser step ended. */
  get dropboxStep(): DropboxStep | null {
    return this.deps.dropbox?.step ?? null;
  }

  subscribe(listener: AccountListener): () => void {
    this.listeners.push(listener);
    return () => {
      const at = this.listeners.indexOf(listener);
      if (at >= 0) this.listeners.splice(at, 1);
    };
  }

  private setState(next: AccountMeta): void {
    this.current = next;
    for (const listener of [...this.listeners]) listener(next);
  }

  private get keyDeps(): MasterKeyDeps {
    return { repo: this.deps.repo, secrets: this.deps.secrets };
  }

  /** Restores the state at page start, after finishing what an earlier run left half done. */
  async start(): Promise<void> {
    const { secrets } = this.deps;
    if ((await secrets.get(WIPE_PENDING)) !== null) await this.finishWipe();
    if ((await secrets.get(ACCOUNT_DELETED)) !== null) await this.finishAccountDeletion();
    const next = await secrets.getNextMasterKey();
    if (next !== null) await switchMasterKey(this.keyDeps, deriveKeySet(next));
    this.watchScheduler();
    this.watchDropbox();
    const meta = parseAccountMeta(await secrets.get(ACCOUNT));
    this.current = meta;
    if (meta.kind === "cloud") this.attachCloud();
    if (meta.kind === "dropbox") await this.attachDropbox();
    this.setState(meta);
  }

  /** A stored Dropbox that cannot be reattached leaves the notes without sync, never the start failed. */
  private async attachDropbox(): Promise<void> {
    try {
      await this.deps.dropbox?.start();
    } catch (failure) {
      console.error("dropbox start failed:", failure);
    }
  }

  /** The connection changes the record itself (connect, reconnect, confirm, disconnect); the state follows it. */
  private watchDropbox(): void {
    const dropbox = this.deps.dropbox;
    if (!dropbox || this.unwatchDropbox) return;
    this.unwatchDropbox = dropbox.subscribe((record) => {
      if (record.kind === "dropbox") this.setState(record);
      else if (record.kind === "none" && this.current.kind === "dropbox") this.setState(NO_ACCOUNT);
    });
  }

  private connection(): DropboxConnection {
    const dropbox = this.deps.dropbox;
    if (!dropbox?.configured) throw new AppError("dropbox app key is not configured");
    if (this.current.kind === "cloud") throw new AppError("sign out of Inkwarden Cloud before connecting Dropbox");
    return dropbox;
  }

  /** The browser step of connecting (or reconnecting) Dropbox: answers which password to ask for. */
  async startDropbox(): Promise<DropboxStep> {
    return this.connection().startDropbox();
  }

  /** Opens or creates the folder's key envelope; answers a new recovery key, if one was made. */
  async finishDropbox(password: string): Promise<{ recoveryKey: string | null }> {
    this.deletedNotice = false;
    return this.connection().finishDropbox(password);
  }

  async cancelDropbox(): Promise<void> {
    await this.deps.dropbox?.cancelDropbox();
  }

  /**
   * Whether the connection holds the Dropbox state. When its start failed it
   * does not, and the record is confirmed or wiped here like any other.
   */
  private connectedDropbox(): boolean {
    return this.current.kind === "dropbox" && this.deps.dropbox?.state.kind === "dropbox";
  }

  /** Cloud sign-in while Dropbox syncs would leave two accounts over one set of notes. */
  private refuseWhileDropbox(): void {
    if (this.current.kind === "dropbox") throw new AppError("disconnect Dropbox before signing in to Inkwarden Cloud");
  }

  private watchScheduler(): void {
    if (this.unwatch) return;
    this.unwatch = this.deps.scheduler.subscribe((status) => {
      if (status.phase === "deleted" && this.current.kind === "cloud") void this.onRemoteDeleted();
    });
  }

  /** Stops listening to the scheduler; the page is going away. */
  dispose(): void {
    this.unwatch?.();
    this.unwatch = null;
    this.unwatchDropbox?.();
    this.unwatchDropbox = null;
  }

  private sessionToken = async (): Promise<string | null> => this.deps.secrets.get(SESSION);

  /** A client for the signed-in session; its calls fail with "not signed in" while no token is stored. */
  client(): CloudAuthClient {
    return new CloudAuthClient({
      baseUrl: this.deps.apiUrl(),
      fetch: this.deps.fetch,
      token: async () => {
        const token = await this.sessionToken();
        if (!token) throw new AppError("not signed in");
        return token;
      },
    });
  }

  private anonymousClient(): CloudAuthClient {
    return new CloudAuthClient({ baseUrl: this.deps.apiUrl(), fetch: this.deps.fetch });
  }

  private attachCloud(): void {
    const target = new CloudSyncTarget({
      baseUrl: this.deps.apiUrl(),
      fetch: this.deps.fetch,
      token: async () => (await this.sessionToken()) ?? "",
    });
    this.deps.scheduler.attach(this.deps.makeEngine(target, this.deps.repo.keys));
  }

  /** Creates an account for this device's master key; answers the recovery key to show. */
  async signUp(email: string, password: string): Promise<string> {
    this.refuseWhileDropbox();
    this.deletedNotice = false;
    await settlePendingKey(this.keyDeps);
    const { secrets, repo } = this.deps;
    const result = await this.anonymousClient().signUp(email, password, this.deps.device(), {
      masterKey: repo.keys.mk,
      ...(this.deps.kdf ? { params: this.deps.kdf } : {}),
    });
    await secrets.set(PENDING_RECOVERY, result.recoveryKey);
    await this.complete(result, email, false);
    return result.recoveryKey;
  }

  async signIn(request: SignInRequest): Promise<void> {
    this.refuseWhileDropbox();
    const session = await this.anonymousClient().signIn(request.email, request.password, this.deps.device(), {
      ...(request.totp === undefined ? {} : { totp: request.totp }),
      ...(request.cache === undefined ? {} : { cache: request.cache }),
      ...(request.replaceDeviceId === undefined ? {} : { replaceDeviceId: request.replaceDeviceId }),
    });
    await this.login(session, request.email);
  }

  async recover(request: RecoverRequest): Promise<void> {
    this.refuseWhileDropbox();
    const session = await this.anonymousClient().signInWithRecoveryKey(
      request.email,
      request.recoveryKey,
      request.newPassword,
      this.deps.device(),
      {
        ...(this.deps.kdf ? { params: this.deps.kdf } : {}),
        ...(request.replaceDeviceId === undefined ? {} : { replaceDeviceId: request.replaceDeviceId }),
      },
    );
    await this.login(session, request.email);
  }

  private async login(session: Session, email: string): Promise<void> {
    this.deletedNotice = false;
    try {
      await switchMasterKey(this.keyDeps, session.keys);
    } catch (error) {
      try {
        await this.anonymousClient().withToken(session.token).logout();
      } catch {
        // The session is useless without the key switch; its end is a courtesy.
      }
      if (error instanceof RekeyFailedError) await this.abandonSwitch(session.keys);
      throw error;
    }
    await this.complete(session, email, true);
  }

  /**
   * Takes back a switch to the key of an account this device did not get
   * into. Left recorded, the next start would try it again, fail on the same
   * attachments and stop, and the key of a foreign account would stay here.
   * The attachments already re-sealed go back to the local key first; until
   * the record is gone a crash leaves it as the failed switch left it.
   */
  private async abandonSwitch(next: KeySet): Promise<void> {
    const { repo, secrets } = this.deps;
    const recorded = await secrets.getNextMasterKey();
    if (recorded === null || !sameKey(recorded, next.mk)) return;
    const local = repo.keys;
    await repo.rekeyAttachments(next, local);
    // Drops the second key set the repository held while switching.
    await repo.rekeyAttachments(local, local);
    await secrets.clearNextMasterKey();
    try {
      await repo.collectGarbageBlobs();
    } catch {
      // The blobs sealed for the other key go at the next clean-up.
    }
  }

  private async complete(session: Session, email: string, recoveryConfirmed: boolean): Promise<void> {
    const meta: AccountMeta = { kind: "cloud", email: normalizeEmail(email), deviceId: session.deviceId, recoveryConfirmed };
    await this.deps.secrets.set(SESSION, session.token);
    await this.deps.secrets.set(ACCOUNT, accountMetaText(meta));
    this.current = meta;
    this.attachCloud();
    this.setState(meta);
  }

  getPendingRecoveryKey(): Promise<string | null> {
    return this.deps.secrets.get(PENDING_RECOVERY);
  }

  async confirmRecoveryKey(): Promise<void> {
    if (this.connectedDropbox()) {
      await this.deps.dropbox!.confirmRecoveryKey();
      return;
    }
    await this.deps.secrets.delete(PENDING_RECOVERY);
    const meta = this.current;
    if (meta.kind === "none") return;
    const confirmed: AccountMeta = { ...meta, recoveryConfirmed: true };
    await this.deps.secrets.set(ACCOUNT, accountMetaText(confirmed));
    this.setState(confirmed);
  }

  /**
   * Signs out and removes this device's notes, attachments and keys. Unless
   * told to discard them, changes not yet sent refuse the sign-out.
   */
  async logout({ discardUnsynced = false }: { discardUnsynced?: boolean } = {}): Promise<void> {
    if (this.current.kind === "none") return;
    const { scheduler, store, dropbox } = this.deps;
    if (this.connectedDropbox()) {
      await dropbox!.disconnect({ discardUnsynced });
      return;
    }
    if (!discardUnsynced) {
      await scheduler.syncNow();
      // A sync that learnt of a deletion elsewhere has already let go of the account.
      const state = this.current as AccountMeta;
      if (scheduler.status.phase === "deleted" || this.remoteDeletion || state.kind === "none") {
        await this.onRemoteDeleted();
        return;
      }
      const pending = (await store.listPendingIds()).length;
      if (pending > 0) throw new UnsyncedChangesError(pending);
    }
    if (this.current.kind === "cloud") {
      try {
        await this.client().logout();
      } catch {
        // The server forgets unused sessions by itself; the sign-out goes on.
      }
    }
    await this.wipeLocal();
  }

  private async wipeLocal(): Promise<void> {
    await this.deps.secrets.set(WIPE_PENDING, "1");
    await this.finishWipe();
  }

  private async finishWipe(): Promise<void> {
    const { secrets, scheduler, store, blobs, repo } = this.deps;
    await scheduler.detach();
    for (const name of [ACCOUNT, SESSION, DROPBOX_REFRESH, PENDING_RECOVERY] as const) await secrets.delete(name);
    this.setState(NO_ACCOUNT);
    await store.wipe();
    for (const id of await blobs.list()) await blobs.delete(id);
    const random = this.deps.random ?? ((n: number) => crypto().randombytes_buf(n));
    const fresh = deriveKeySet(random(MASTER_KEY_LENGTH));
    await secrets.setMasterKey(fresh.mk);
    await secrets.clearNextMasterKey();
    // With the store empty there is nothing to re-seal: the repository just takes the key.
    await repo.rekeyAttachments(repo.keys, fresh);
    await secrets.delete(WIPE_PENDING);
  }

  /** Deletes the cloud account; the notes stay on this device without sync. */
  async deleteAccount({ password, totp }: { password: string; totp?: string }): Promise<void> {
    const meta = this.current;
    if (meta.kind !== "cloud") throw new AppError("no Cloud account");
    try {
      await this.client().deleteAccount(password, { email: meta.email, ...(totp ? { totp } : {}) });
    } catch (error) {
      if (error instanceof ApiError && error.code === "account_deleted") {
        await this.onRemoteDeleted();
        return;
      }
      throw error;
    }
    await this.markAccountDeleted();
  }

  /**
   * What follows when the account was ended from the account dialogs: deleted
   * (the local part of the deletion), or this device disconnected (sync stops).
   */
  async afterSignedOut(reason: SignedOutReason): Promise<void> {
    if (reason === "revoked") {
      await this.deps.scheduler.detach();
      return;
    }
    if (this.current.kind === "cloud") await this.markAccountDeleted();
  }

  private async markAccountDeleted(): Promise<void> {
    await this.deps.secrets.set(ACCOUNT_DELETED, "1");
    await this.finishAccountDeletion();
  }

  private async finishAccountDeletion(): Promise<void> {
    const { secrets, scheduler, store } = this.deps;
    await scheduler.detach();
    for (const name of [ACCOUNT, SESSION, PENDING_RECOVERY] as const) await secrets.delete(name);
    this.setState(NO_ACCOUNT);
    await store.resetSyncState();
    await secrets.delete(ACCOUNT_DELETED);
  }

  /** The service says the account is gone: keep the notes, forget the account, tell the user. */
  onRemoteDeleted(): Promise<void> {
    if (this.remoteDeletion) return this.remoteDeletion;
    if (this.current.kind !== "cloud") return Promise.resolve();
    const run = (async () => {
      try {
        await this.deps.secrets.set(ACCOUNT_DELETED, "1");
        await this.finishAccountDeletion();
        this.deletedNotice = true;
        this.setState(NO_ACCOUNT);
      } finally {
        this.remoteDeletion = null;
      }
    })();
    this.remoteDeletion = run;
    return run;
  }

  dismissDeletedNotice(): void {
    this.deletedNotice = false;
    this.setState(this.current);
  }

  /** The server's versions of a note, for a cloud account; none otherwise. */
  async remoteHistory(noteId: string): Promise<RemoteVersion[] | null> {
    if (this.current.kind !== "cloud") return null;
    return this.client().getHistory(noteId, this.deps.repo.keys);
  }
}
