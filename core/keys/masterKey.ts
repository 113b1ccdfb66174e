// Switching this device from one master key to another. Attachments are
// re-sealed one by one; the next key is recorded before the first of them
// and forgotten only after the last, so a switch cut short by a crash or a
// quit is finished at the next start instead of leaving blobs under a key
// nobody holds.
import { RekeyFailedError } from "../errors";
import type { RekeyCounts } from "../store/notesRepo";
import { type KeySet, deriveKeySet, sameKey } from "./keySet";
import type { SecretStore } from "./secrets";

/** What a switch needs of the notes repository. */
export interface RekeyingRepo {
  readonly keys: KeySet;
  rekeyAttachments(from: KeySet, to: KeySet): Promise<RekeyCounts>;
  collectGarbageBlobs(): Promise<number>;
}

export interface MasterKeyDeps {
  repo: RekeyingRepo;
  secrets: SecretStore;
}

const NOTHING_TO_DO: RekeyCounts = { migrated: 0, alreadyDone: 0, missing: 0, unreadable: 0 };

/** Makes `next` the master key of this device. */
export async function transition({ repo, secrets }: MasterKeyDeps, next: KeySet): Promise<RekeyCounts> {
  let counts = NOTHING_TO_DO;
  if (!sameKey(next.mk, repo.keys.mk)) {
    await secrets.setNextMasterKey(next.mk);
    counts = await repo.rekeyAttachments(repo.keys, next);
    // The old key stays in force and the next one recorded, so that the
    // next start tries again.
    if (counts.unreadable > 0) throw new RekeyFailedError(counts.unreadable);
    await secrets.setMasterKey(next.mk);
  }
  await secrets.clearNextMasterKey();
  try {
    await repo.collectGarbageBlobs();
  } catch {
    // Left-over blobs are harmless and the next clean-up takes them.
  }
  return counts;
}

/** Finishes a switch that an earlier run left unfinished, unless it was to `except`. */
export async function settlePendingKey(deps: MasterKeyDeps, except?: Uint8Array): Promise<void> {
  const pending = await deps.secrets.getNextMasterKey();
  if (pending === null || (except && sameKey(pending, except))) return;
  await transition(deps, deriveKeySet(pending));
}

export async function switchMasterKey(deps: MasterKeyDeps, next: KeySet): Promise<RekeyCounts> {
  await settlePendingKey(deps, next.mk);
  return transition(deps, next);
}
