// A run stopped at every call it makes to the store, the blob folder or
// the server (before the call, or after it took effect but before its answer
// arrived), then finished by a run that is not stopped: afterwards both
// devices hold every change exactly once, and the server counted each change
// once.
import { afterAll, beforeAll, expect, it } from "vitest";
import { type RunningSyncServer, startSyncServer } from "../../ui/testing/syncServer";
import { type TestDevice, startDevice, testEmail } from "../../ui/testing/syncDevices";
import { canonicalItemJson } from "../store/item";
import type { LocalStore } from "../store/localStore";
import type { BlobStore, NotesRepo } from "../store/notesRepo";
import type { SyncEngine } from "./engine";
import type { SyncTarget } from "./target";

class InjectedStop extends Error {
  constructor() {
    super("injected stop");
  }
}

/** Counts calls and stops the one numbered `at`. */
class Fuse {
  at = 0;
  mode: "before" | "after" = "before";
  count = 0;
  blown = false;

  arm(at: number, mode: "before" | "after"): void {
    this.at = at;
    this.mode = mode;
    this.count = 0;
    this.blown = false;
  }

  async pass<T>(call: () => Promise<T>): Promise<T> {
    this.count += 1;
    if (this.count !== this.at) return call();
    this.blown = true;
    if (this.mode === "after") await call();
    throw new InjectedStop();
  }
}

function fused<T extends object>(inner: T, fuse: Fuse, around?: (name: string, args: unknown[]) => unknown[]): T {
  return new Proxy(inner, {
    get(target, name, receiver) {
      const value = Reflect.get(target, name, receiver) as unknown;
      if (typeof value !== "function") return value;
      return (...args: unknown[]) => {
        const given = around ? around(String(name), args) : args;
        return fuse.pass(() => (value as (...a: unknown[]) => Promise<unknown>).apply(target, given));
      };
    },
  });
}


let server: RunningSyncServer;
let a: TestDevice;
let b: TestDevice;
let plainA: SyncEngine;
let syncB: SyncEngine;
let stoppableA: SyncEngine;
const fuse = new Fuse();

beforeAll(async () => {
  // Runs here follow each other far faster than a person's edits.
  server = await startSyncServer(["--sync-rate", "1000", "--sync-burst", "1000"]);
  [a, b] = await Promise.all([startDevice(server.url), startDevice(server.url)]);
  const email = testEmail("interrupt");
  await a.signUp(email, "stop anywhere");
  await b.signIn(email, "stop anywhere");
  plainA = a.engine();
  syncB = b.engine();
  // One engine throughout, so that what it keeps in memory between runs
  // (the blobs it knows are uploaded) is part of what is tested.
  stoppableA = a.engine({
    store: fused(a.store, fuse),
    wrapTarget: (target) => fused<SyncTarget>(target, fuse),
    blobs: fused<BlobStore>(a.platform.blobs, fuse),
  });
}, 60_000);

afterAll(async () => {
  await Promise.all([a?.stop(), b?.stop()]);
  await server?.stop();
});

async function revisions(store: LocalStore): Promise<Map<string, number>> {
  return new Map((await store.list()).map(({ id, entry }) => [id, entry.base?.rev ?? 0]));
}

async function liveItems(store: LocalStore): Promise<string[]> {
  return (await store.list())
    .filter(({ entry }) => !entry.current.deleted)
    .map(({ entry }) => canonicalItemJson(entry.current))
    .sort();
}

/** One change of every kind on A, and one from B that A's run must pull. */
interface Previous {
  noteId: string;
  tagId: string;
  bNoteId: string;
  resourceId: string | null;
}

// The previous round's attachment goes, so that a run makes as many calls in
// every round and the stop reaches its end.
async function makeChanges(n: number, ra: NotesRepo, rb: NotesRepo, previous: Previous) {
  const created = await ra.createNote({ title: `new ${n}`, body: `body ${n}` });
  await ra.updateNote(previous.noteId, { body: `edited in round ${n}` });
  await ra.deleteTag(previous.tagId);
  if (previous.resourceId) await ra.deleteNote(previous.resourceId);
  const tag = await ra.ensureTag(`tag ${n}`);
  const resource = await ra.addAttachment(new TextEncoder().encode(`attachment of round ${n}`), "text/plain", `${n}.txt`);
  await rb.updateNote(previous.bNoteId, { title: `b's note, round ${n}` });
  await syncB.sync();
  return {
    changed: [previous.noteId, previous.tagId, previous.bNoteId, ...(previous.resourceId ? [previous.resourceId] : [])],
    created: [created.id, tag.id, resource.id],
    next: { noteId: created.id, tagId: tag.id, bNoteId: previous.bNoteId, resourceId: resource.id },
  };
}

it("a run stopped at any call, then run again, neither loses nor doubles a change", async () => {
  const ra = a.repo!;
  const rb = b.repo!;
  let state: Previous = {
    resourceId: null,
    noteId: (await ra.createNote({ title: "first" })).id,
    tagId: (await ra.ensureTag("first tag")).id,
    bNoteId: (await rb.createNote({ title: "b's note" })).id,
  };
  await syncB.sync();
  await plainA.sync();
  await syncB.sync();

  let round = 0;
  for (const mode of ["before", "after"] as const) {
    for (let at = 1; ; at += 1) {
      round += 1;
      const before = await revisions(a.store);
      const { changed, created, next } = await makeChanges(round, ra, rb, state);
      state = next;

      fuse.arm(at, mode);
      const outcome = await stoppableA.sync().then(
        () => "finished",
        (error: unknown) => {
          if (!(error instanceof InjectedStop)) throw error;
          return "stopped";
        },
      );
      fuse.arm(0, "before");
      const resumed = await stoppableA.sync();
      expect(resumed.unreadable).toEqual([]);
      await syncB.sync();

      const context = `stopped ${mode} call ${at}`;
      expect(await liveItems(b.store), context).toEqual(await liveItems(a.store));
      expect(await a.store.listPendingIds(), context).toEqual([]);
      expect(await b.store.listPendingIds(), context).toEqual([]);
      const after = await revisions(a.store);
      for (const [id, rev] of after) {
        const expected = created.includes(id) ? 1 : (before.get(id) ?? 0) + (changed.includes(id) ? 1 : 0);
        expect(rev, `${context}: revision of ${id}`).toBe(expected);
      }
      const onServer = await b.store.get(created[2]!);
      expect(onServer?.current.deleted, context).toBe(false);
      expect(await b.engine().ensureBlob((onServer!.current as { blobId: string }).blobId), context).toBe("ok");
      if (outcome === "finished") break;
    }
  }
  // Every call of a full run was stopped once in each mode.
  expect(round).toBeGreaterThan(20);
}, 120_000);
