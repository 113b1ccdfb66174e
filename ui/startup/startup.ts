// The page's start-up: open the database through the host, bring the schema
// up to date, obtain the master key, finish what an earlier run left half
// done, and only then hand the services to the interface. The steps run one
// after another; the first failure ends the start-up with its message.
import { AccountManager } from "../../core/account/manager";
import { type KeySet, deriveKeySet } from "../../core/keys/keySet";
import { ALL_SECRET_NAMES } from "../../core/keys/secretNames";
import { SecretStore } from "../../core/keys/secrets";
import { initCrypto } from "../../core/keys/sodium";
import { LocalStore } from "../../core/store/localStore";
import { NotesRepo } from "../../core/store/notesRepo";
import { type SyncController, controllerForRepo } from "../../core/sync/controller";
import { SyncEngine } from "../../core/sync/engine";
import { conflictSuffixFor } from "../../core/sync/merge";
import type { SyncTarget } from "../../core/sync/target";
import { currentLanguage } from "../i18n/language";
import { type UiPrefs, loadPrefs } from "../app/prefs";
import { followLanguage, resolveLanguage, setLanguage } from "../i18n/language";
import { type DropboxLink, type DropboxSettings, createDropboxLink } from "../dropbox/service";
import { failureText } from "../platform/platform";
import type { BootInfo, Platform } from "../platform/types";

export interface Services {
  platform: Platform;
  repo: NotesRepo;
  store: LocalStore;
  secrets: SecretStore;
  /** What the host's `boot` answered. */
  info: BootInfo;
  /** The interface preferences as start-up read them; the application context keeps them from then on. */
  prefs: UiPrefs;
  /** Decides when sync runs; the account attaches its engine. */
  scheduler: SyncController;
  /** How the scheduler tells the interface about its runs; the application context fills it in. */
  hooks: { onApplied(): void; onConflict(): void };
  account: AccountManager;
  /** The Dropbox connection the account manager drives. */
  dropbox?: DropboxLink;
}

export type StartupState =
  | { status: "loading" }
  | { status: "error"; message: string; keyMissing: boolean }
  | { status: "ready"; services: Services };

export interface StartupDeps {
  platform: Platform;
  initCrypto?: () => Promise<void>;
  /** Moves password hashing off the page thread. */
  installPasswordHash?: () => void;
  now?: () => number;
  /** The Dropbox app key and addresses; the build's unless given. */
  dropbox?: DropboxSettings;
}

/** The host's `boot` says so when the database exists but its key does not. */
export function isKeyMissing(message: string): boolean {
  return message.includes("key_missing");
}

export async function startUp(deps: StartupDeps): Promise<Services> {
  const { platform } = deps;
  await (deps.initCrypto ?? initCrypto)();
  deps.installPasswordHash?.();
  const info = await platform.boot();
  const store = await LocalStore.open(platform.driver);
  const secrets = new SecretStore(platform.secrets);
  const { key } = await secrets.getMasterKey();
  const repo = new NotesRepo(store, platform.blobs, deriveKeySet(key), deps.now ? { now: deps.now } : {});

  const hooks = { onApplied: () => undefined, onConflict: () => undefined };
  const scheduler = controllerForRepo(repo, hooks);
  const makeEngine = (target: SyncTarget, keys: KeySet) =>
    new SyncEngine({
      store,
      target,
      keys,
      blobs: platform.blobs,
      conflictSuffix: () => conflictSuffixFor(currentLanguage()),
      ...(deps.now ? { now: deps.now } : {}),
    });
  const dropbox = createDropboxLink({ platform, secrets, store, repo, scheduler, makeEngine }, deps.dropbox);
  const account = new AccountManager({
    repo,
    store,
    blobs: platform.blobs,
    scheduler,
    secrets,
    apiUrl: () => info.apiUrl,
    device: () => platform.device(),
    fetch: (url, init) => platform.fetch(url, init),
    makeEngine,
    dropbox: dropbox.connection,
  });
  // A wipe, an account deletion or a master key switch that a crash or quit
  // cut short is finished before anything reads the notes or attachments;
  // then a stored account gets its sync.
  await account.start();

  // With no sync to run it after each pass, the trash is cleaned up here.
  try {
    await repo.purgeExpired();
  } catch {
    // The next start tries again; nothing is lost by waiting.
  }

  // Preferences that cannot be read give the defaults; they never stop a start.
  const prefs = await loadPrefs(platform.secrets);
  setLanguage(resolveLanguage(prefs.language, info.lang));
  stopFollowingLanguage?.();
  stopFollowingLanguage = followLanguage({ host: platform });
  return { platform, repo, store, secrets, info, prefs, scheduler, hooks, account, dropbox };
}

let stopFollowingLanguage: (() => void) | null = null;

export async function runStartup(deps: StartupDeps): Promise<StartupState> {
  try {
    return { status: "ready", services: await startUp(deps) };
  } catch (failure) {
    const message = failureText(failure);
    return { status: "error", message, keyMissing: isKeyMissing(message) };
  }
}

let outcome: Promise<StartupState> | null = null;

/** Starts once per page load; later calls get the same outcome. */
export function startOnce(deps: StartupDeps): Promise<StartupState> {
  outcome ??= runStartup(deps);
  return outcome;
}

/**
 * Erases everything this device keeps: every secret name, one after the
 * other (a name that is absent or refused does not stop the rest), then the
 * database and attachment files. A failure of the latter is passed on, and
 * the caller must not start over.
 */
export async function eraseLocalData(platform: Platform): Promise<void> {
  for (const name of ALL_SECRET_NAMES) {
    try {
      await platform.secrets.delete(name);
    } catch {
      // The host keeps the database key to itself; reset_local_data removes it.
    }
  }
  await platform.resetLocalData();
}
