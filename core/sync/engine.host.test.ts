// Two devices of one account, each a real host with its own database and
// blob folder, syncing through the real server.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { type RunningSyncServer, startSyncServer } from "../../ui/testing/syncServer";
import { type TestDevice, startDevice, testEmail } from "../../ui/testing/syncDevices";
import { canonicalItemJson } from "../store/item";
import type { LocalStore } from "../store/localStore";
import type { NotesRepo } from "../store/notesRepo";
import { manualClock } from "../store/testing";
import { TRASH_RETENTION_MS } from "../store/trash";
import { ApiError } from "../errors";
import { controllerForRepo } from "./controller";
import { PAUSE_CAP_MS, type SyncEngine } from "./engine";
import { CloudSyncTarget } from "./cloudTarget";
import type { SyncTarget } from "./target";

let server: RunningSyncServer;
let a: TestDevice;
let b: TestDevice;
let syncA: SyncEngine;
let syncB: SyncEngine;
const email = testEmail("engine");

beforeAll(async () => {
  // Runs here follow each other far faster than a person's edits.
  server = await startSyncServer(["--sync-rate", "1000", "--sync-burst", "1000"]);
  [a, b] = await Promise.all([startDevice(server.url), startDevice(server.url)]);
  await a.signUp(email, "two devices");
  await b.signIn(email, "two devices");
  syncA = a.engine();
  syncB = b.engine();
}, 60_000);

afterAll(async () => {
  await Promise.all([a?.stop(), b?.stop()]);
  await server?.stop();
});

const repo = (device: TestDevice): NotesRepo => device.repo!;

/** Every live item as its canonical text, in id order. */
async function liveItems(store: LocalStore): Promise<string[]> {
  const entries = await store.list();
  return entries
    .filter(({ entry }) => !entry.current.deleted)
    .map(({ entry }) => canonicalItemJson(entry.current))
    .sort();
}

/** Runs until neither device has anything left to exchange. */
async function settle(): Promise<void> {
  for (let round = 0; round < 4; round += 1) {
    const first = await syncA.sync();
    const second = await syncB.sync();
    if (round > 0 && first.pulled + first.pushed + second.pulled + second.pushed === 0) return;
  }
}

async function expectConverged(): Promise<string[]> {
  const [onA, onB] = await Promise.all([liveItems(a.store), liveItems(b.store)]);
  expect(onB).toEqual(onA);
  expect(await a.store.listPendingIds()).toEqual([]);
  expect(await b.store.listPendingIds()).toEqual([]);
  return onA;
}

describe("two devices", () => {
  it("converge after creating, editing, trashing and deleting on both", async () => {
    const work = await repo(a).createNotebook("Work");
    const plan = await repo(a).createNote({ notebookId: work.id, title: "Plan", body: "first" });
    await repo(a).setNoteTags(plan.id, ["urgent"]);
    const idea = await repo(b).createNote({ title: "Idea", body: "from b" });
    const first = await syncA.sync();
    expect(first).toMatchObject({ pushed: 3, pulled: 0, unreadable: [], pendingLeft: 0 });
    await settle();
    const items = await expectConverged();
    expect(items).toHaveLength(4);

    await repo(b).updateNote(plan.id, { body: "first, edited on b" });
    await repo(a).updateNote(idea.id, { title: "Idea, renamed on a" });
    await repo(b).deleteTag((await repo(b).listTags())[0]!.id);
    await repo(a).moveToTrash(work.id);
    await settle();
    await expectConverged();
    expect((await a.store.get(plan.id))!.current).toMatchObject({ body: "first, edited on b", trashedAt: expect.any(Number) });
    expect((await b.store.get(idea.id))!.current).toMatchObject({ title: "Idea, renamed on a" });
    expect((await b.store.get(plan.id))!.current).toMatchObject({ tagIds: [] });

    // Emptying the trash tombstones; the tombstones travel like any change.
    await repo(b).purgeExpired(Date.now() + TRASH_RETENTION_MS + 1);
    await settle();
    await expectConverged();
    for (const id of [work.id, plan.id]) expect((await a.store.get(id))!.current.deleted).toBe(true);
  }, 60_000);

  it("merge edits of different lines, and keep the other side of an edit of one line as a conflict copy on both", async () => {
    const note = await repo(a).createNote({ title: "Shared", body: "one\ntwo\nthree" });
    await settle();
    await repo(a).updateNote(note.id, { body: "ONE\ntwo\nthree" });
    await repo(b).updateNote(note.id, { body: "one\ntwo\nTHREE" });
    await syncA.sync();
    const merged = await syncB.sync();
    expect(merged).toMatchObject({ conflictCopies: 0, pushed: 1 });
    await settle();
    await expectConverged();
    expect((await a.store.get(note.id))!.current).toMatchObject({ body: "ONE\ntwo\nTHREE" });

    await repo(a).updateNote(note.id, { body: "ONE\ntwo from a\nTHREE" });
    await repo(b).updateNote(note.id, { body: "ONE\ntwo from b\nTHREE" });
    await syncA.sync();
    const conflicted = await syncB.sync();
    expect(conflicted.conflictCopies).toBe(1);
    await settle();
    const items = await expectConverged();
    const copies = items.map((text) => JSON.parse(text) as { title?: string; body?: string }).filter((i) => i.title === "Shared (conflict)");
    expect(copies).toHaveLength(1);
    expect(copies[0]!.body).toBe("ONE\ntwo from a\nTHREE");
    expect((await a.store.get(note.id))!.current).toMatchObject({ body: "ONE\ntwo from b\nTHREE" });
    // The version replaced on A by B's text is in A's history.
    expect((await a.store.listRevisions(note.id)).map((r) => r.note.body)).toContain("ONE\ntwo from a\nTHREE");
  }, 60_000);

  it("upload an attachment before its item, fetch it on the other device, and delete its blob once nothing names it", async () => {
    const bytes = new TextEncoder().encode("a small picture, honestly");
    const resource = await repo(a).addAttachment(bytes, "image/png", "picture.png");
    expect(await syncA.sync()).toMatchObject({ blobsUploaded: 1, pushed: 1 });
    expect(await syncB.sync()).toMatchObject({ pulled: 1, blobsDownloaded: 1 });
    expect((await repo(b).getAttachmentData(resource.id))?.data).toEqual(bytes);

    await repo(b).deleteNote(resource.id);
    const removal = await syncB.sync();
    expect(removal).toMatchObject({ pushed: 1, blobsDeleted: 1, blobsDeletePending: 0 });
    expect(await b.store.getKv("blobs.pendingDelete")).toBeNull();
    await expect(b.target.getBlob(resource.blobId)).resolves.toBeNull();
    await settle();
    expect((await a.store.get(resource.id))!.current.deleted).toBe(true);
  }, 60_000);

  it("send the newer text, based on the returned revision, when the own change comes back while the user typed on", async () => {
    const note = await repo(a).createNote({ title: "Draft", body: "v1" });
    await settle();
    await repo(a).updateNote(note.id, { body: "v2" });
    // The push is accepted but its answer is lost.
    const dropAnswer: SyncTarget = Object.create(a.target, {
      push: {
        value: async (request: Parameters<SyncTarget["push"]>[0]) => {
          await a.target.push(request);
          throw new Error("connection reset");
        },
      },
    });
    await expect(a.engine({ target: dropAnswer }).sync()).rejects.toThrow("connection reset");
    await repo(a).updateNote(note.id, { body: "v3" });
    const resumed = await syncA.sync();
    expect(resumed).toMatchObject({ pulled: 1, pushed: 1 });
    const entry = (await a.store.get(note.id))!;
    expect(entry).toMatchObject({ pending: null, base: { rev: 3, item: { body: "v3" } } });
    await settle();
    expect((await b.store.get(note.id))!.current).toMatchObject({ body: "v3" });
  }, 60_000);
});

describe("the scheduler over a real engine", () => {
  it("sends an edit after the pause, shows nothing waiting, and stops when the device is signed out elsewhere", async () => {
    const applied: number[] = [];
    const controller = controllerForRepo(repo(a), { onApplied: () => applied.push(1) }, { debounceMs: 20 });
    await controller.detach();
    controller.attach(syncA);
    await until(() => controller.status.phase === "idle");
    const note = await repo(a).createNote({ title: "through the scheduler" });
    controller.localChanged();
    await until(() => controller.status.phase === "syncing");
    await until(() => controller.status.phase === "idle");
    expect(controller.status).toMatchObject({ pending: 0, error: null, lastSyncAt: expect.any(Number) });
    expect((await a.store.get(note.id))!.base?.rev).toBe(1);

    // Signed out on the server: the next run stops sync.
    const other = await a.auth.signIn(email, "two devices", { name: "spare", platform: "desktop" });
    const spare = new CloudSyncTarget({ baseUrl: a.apiUrl, fetch: a.fetch, token: other.token });
    const spareEngine = a.engine({ target: spare });
    controller.attach(spareEngine);
    await until(() => controller.status.phase === "idle");
    await a.auth.withToken(other.token).logout();
    void controller.syncNow();
    await until(() => controller.stopped);
    expect(controller.status).toMatchObject({ phase: "auth", error: { key: "err.unauthorized" } });
    await controller.detach();
    expect(controller.status.phase).toBe("off");
  }, 60_000);
});

async function until(condition: () => boolean, timeoutMs = 10_000): Promise<void> {
  const end = Date.now() + timeoutMs;
  while (!condition()) {
    if (Date.now() > end) throw new Error("the condition did not come true in time");
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
}

describe("refused batches", () => {
  it("are halved until the change the server refuses is alone, which waits while the rest goes", async () => {
    const notes = [];
    for (let i = 0; i < 7; i += 1) notes.push(await repo(a).createNote({ title: `batch ${i}` }));
    const refused = notes[5]!.id;
    const sizes: number[] = [];
    const strict: SyncTarget = Object.create(a.target, {
      push: {
        value: (request: Parameters<SyncTarget["push"]>[0]) => {
          sizes.push(request.changes.length);
          if (request.changes.length > 4 || request.changes.some((c) => c.id === refused)) {
            return Promise.reject(new ApiError(413, "too_large"));
          }
          return a.target.push(request);
        },
      },
    });
    const report = await a.engine({ target: strict }).sync();
    expect(sizes).toEqual([7, 3, 4, 2, 2, 1, 1]);
    expect(report).toMatchObject({ pushed: 6, tooLarge: [refused], pendingLeft: 1 });
    expect(await a.store.listPendingIds()).toEqual([refused]);
    expect(await syncA.sync()).toMatchObject({ pushed: 1, pendingLeft: 0 });
  }, 60_000);
});

describe("traffic limits", () => {
  /** The target with its requests counted. */
  function counted(target: SyncTarget): { target: SyncTarget; calls: string[] } {
    const calls: string[] = [];
    const wrapped = new Proxy(target, {
      get(t, name, receiver) {
        const value = Reflect.get(t, name, receiver) as unknown;
        if (typeof value !== "function") return value;
        return (...args: unknown[]) => {
          calls.push(String(name));
          return (value as (...a: unknown[]) => unknown).apply(t, args);
        };
      },
    });
    return { target: wrapped, calls };
  }

  it("pause attachments but not notes at the monthly limit, and try again after the pause", async () => {
    const clock = manualClock(Date.now());
    const engine = a.engine({ now: clock.now });
    await engine.sync();
    const used = (await a.auth.withToken(a.session!.token).getAccount()).usage.traffic.used;
    await server.admin("users", "set-limits", email, "--traffic", String(used));
    let resourceId: string;
    try {
      resourceId = (await repo(a).addAttachment(new TextEncoder().encode("paused"), "text/plain", "p.txt")).id;
      await repo(a).createNote({ title: "still syncs" });
      const paused = await engine.sync();
      expect(paused).toMatchObject({ pushed: 1, pendingLeft: 1, blobsUploaded: 0, trafficLimit: { resetAt: expect.any(Number) } });
      expect(await a.store.listPendingIds()).toEqual([resourceId]);
    } finally {
      await server.admin("users", "set-limits", email, "--traffic", "default");
    }
    // Within the pause nothing is tried; after an hour the upload is.
    expect(await engine.sync()).toMatchObject({ blobsUploaded: 0, pendingLeft: 1 });
    clock.advance(3_600_000);
    expect(await engine.sync()).toMatchObject({ blobsUploaded: 1, pushed: 1, pendingLeft: 0, trafficLimit: null });
  }, 60_000);

  it("stop everything past twice the limit, at no cost, until the next probe an hour later", async () => {
    const clock = manualClock(Date.now());
    const { target, calls } = counted(a.target);
    const engine = a.engine({ now: clock.now, target });
    await server.admin("users", "set-limits", email, "--traffic", "1");
    // The next probe is an hour away, or sooner when the month ends sooner
    // (the server's reset is real time); the steps stop short of it.
    const short = 10_000;
    try {
      await repo(a).createNote({ title: "waits" });
      const stopped = await engine.sync();
      expect(stopped).toMatchObject({ pendingLeft: 1, trafficHardLimit: { resetAt: expect.any(Number) } });
      const beforeProbe = () => Math.max(0, Math.min(PAUSE_CAP_MS, (stopped.trafficHardLimit?.resetAt ?? 0) - Date.now()) - short);
      calls.length = 0;
      clock.advance(beforeProbe());
      expect(await engine.sync()).toMatchObject({ trafficHardLimit: { resetAt: expect.any(Number) } });
      expect(calls).toEqual([]);
      // A clock set back leaves the pause further ahead than it can be: the next run asks.
      clock.advance(-7_200_000);
      expect(await engine.sync()).toMatchObject({ trafficHardLimit: { resetAt: expect.any(Number) } });
      expect(calls).toEqual(["pull"]);
      calls.length = 0;
      clock.advance(beforeProbe());
      expect(await engine.sync()).toMatchObject({ trafficHardLimit: { resetAt: expect.any(Number) } });
      expect(calls).toEqual([]);
    } finally {
      await server.admin("users", "set-limits", email, "--traffic", "default");
    }
    clock.advance(short + 1_000);
    expect(await engine.sync()).toMatchObject({ trafficHardLimit: null, pushed: 1, pendingLeft: 0 });
    expect(calls[0]).toBe("pull");
  }, 60_000);
});
