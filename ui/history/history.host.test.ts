// The version history against the real store through the test host, and the
// service's versions from a real sync server on loopback: the two lists
// merged newest first, each text once, and restoring a version.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { NoteItem } from "../../core/store/item";
import { NotesRepo } from "../../core/store/notesRepo";
import { CloudAuthClient, type RemoteVersion } from "../../core/sync/authClient";
import { type RunningSyncServer, startSyncServer } from "../testing/syncServer";
import { type TestDevice, startDevice, testEmail } from "../testing/syncDevices";
import { type HistoryDeps, type HistorySource, cloudHistory, loadHistory, mergeVersions, restoreVersion } from "./history";
import { FlushError, flushFailureMessage } from "../editor/flushRegistry";

const T0 = Date.UTC(2026, 11, 1, 9, 0);
const MINUTE = 60_000;

let server: RunningSyncServer;
let device: TestDevice;
let repo: NotesRepo;
let remote: HistorySource;
let clock = T0;

const texts: HistoryDeps["texts"] = {
  saveFirst: (m) => `not opened: ${m}`,
  notFound: () => "Note not found",
  loadFailed: (m) => `Couldn’t load history: ${m}`,
};

function deps(overrides: Partial<HistoryDeps> = {}): HistoryDeps {
  return { flushAll: async () => {}, repo, source: remote, texts, flushMessage: flushFailureMessage, ...overrides };
}

async function loaded(noteId: string, overrides: Partial<HistoryDeps> = {}) {
  const load = await loadHistory(deps(overrides), noteId);
  if (load.status !== "loaded") throw new Error(`history did not load: ${load.text}`);
  return load.history;
}

const listed = (entries: { title: string; body: string; source: string }[]) => entries.map((e) => `${e.source} ${e.title}: ${e.body}`);

beforeAll(async () => {
  server = await startSyncServer(["--sync-rate", "1000"]);
  device = await startDevice(server.url);
  const session = await device.signUp(testEmail("history"), "history password");
  // Eleven minutes between edits: each edit keeps the version before it.
  repo = new NotesRepo(device.store, device.platform.blobs, session.keys, { now: () => (clock += 11 * MINUTE) });
  remote = cloudHistory(device.auth.withToken(session.token), session.keys);
}, 60_000);

afterAll(async () => {
  await device?.stop();
  await server?.stop();
});

describe("merging the two lists", () => {
  const note = (title: string, body: string, updatedAt: number, extra: Partial<NoteItem> = {}) =>
    ({ id: "n", type: "note", title, body, updatedAt, createdAt: T0, deleted: false, ...extra }) as NoteItem;
  const version = (item: NoteItem | { id: string; type: "note"; deleted: true; updatedAt: number }, rev = 1): RemoteVersion =>
    ({ rev, replacedAt: item.updatedAt, item }) as RemoteVersion;

  it("orders by the version's own time, keeps the first of equal texts, and leaves out the current text and tombstones", () => {
    const entries = mergeVersions(
      { title: "Plan", body: "now" },
      [
        { noteId: "n", savedAt: T0 + 5, note: note("Plan", "one", T0 + 1) },
        { noteId: "n", savedAt: T0 + 6, note: note("Plan", "three", T0 + 3) },
        { noteId: "n", savedAt: T0 + 7, note: note("Plan", "now", T0 + 4) },
      ],
      [
        version(note("Plan", "three", T0 + 3)),
        version(note("Plan", "two", T0 + 2)),
        version({ id: "n", type: "note", deleted: true, updatedAt: T0 + 9 }),
        version({ ...note("Tag", "x", T0 + 8), type: "tag" } as unknown as NoteItem),
      ],
    );
    expect(entries.map((e) => [e.at - T0, e.source, e.body])).toEqual([
      [3, "local", "three"],
      [2, "cloud", "two"],
      [1, "local", "one"],
    ]);
  });
});

describe("the history of a note", () => {
  it("lists this device's revisions and the server's versions together, newest first, each text once", async () => {
    const engine = device.engine();
    const created = await repo.createNote({ title: "Garden", body: "tulips" });
    await engine.sync();
    await repo.updateNote(created.id, { body: "tulips and roses" });
    await engine.sync();
    await repo.updateNote(created.id, { body: "tulips, roses and a pond" });
    await engine.sync();

    const history = await loaded(created.id);
    expect(history.remoteError).toBeNull();
    // The server's two replaced versions read as the two kept here: listed once, as this device's.
    expect(listed(history.entries)).toEqual(["local Garden: tulips and roses", "local Garden: tulips"]);

    // A version only the server has (written by another device, say) joins in its place by time.
    const onlyRemote = await loaded(created.id, { repo: { get: (id) => repo.get(id), listRevisions: async () => [] } });
    expect(listed(onlyRemote.entries)).toEqual(["cloud Garden: tulips and roses", "cloud Garden: tulips"]);
    expect(onlyRemote.entries[0]!.at).toBeGreaterThan(onlyRemote.entries[1]!.at);
  }, 30_000);

  it("opens empty for a note never changed, and without the server when there is no account", async () => {
    const fresh = await repo.createNote({ title: "Fresh", body: "as written" });
    expect((await loaded(fresh.id)).entries).toEqual([]);
    await repo.updateNote(fresh.id, { body: "changed once" });
    const local = await loaded(fresh.id, { source: null });
    expect(listed(local.entries)).toEqual(["local Fresh: as written"]);
    expect(local.remoteError).toBeNull();
    expect((await loaded(fresh.id, { source: "dropbox" })).dropbox).toBe(true);
  });

  it("shows this device's versions under the server's error when the server cannot be reached", async () => {
    const note = await repo.createNote({ title: "Offline", body: "first" });
    await repo.updateNote(note.id, { body: "second" });
    const unreachable = new CloudAuthClient({ baseUrl: "http://127.0.0.1:9/", fetch: device.fetch }).withToken("t");
    const history = await loaded(note.id, { source: cloudHistory(unreachable, device.session!.keys) });
    expect(listed(history.entries)).toEqual(["local Offline: first"]);
    expect(history.remoteError).toBeInstanceOf(Error);
  });

  it.each([
    ["edits that cannot be written", { flushAll: () => Promise.reject(new FlushError([new Error("disk full"), new Error("later")])) }, "not opened: disk full"],
    ["a note in the trash", {}, "Note not found"],
    ["a store that fails", { repo: { get: () => Promise.reject(new Error("sql: database is locked")), listRevisions: async () => [] } }, "Couldn’t load history: sql: database is locked"],
  ] as const)("is not opened over %s", async (_, overrides, text) => {
    const note = await repo.createNote({ title: "Binned", body: "x" });
    await repo.moveToTrash(note.id);
    expect(await loadHistory(deps(overrides as Partial<HistoryDeps>), note.id)).toEqual({ status: "failed", text });
  });
});

describe("restoring a version", () => {
  it("writes the version as a new edit, and the text before it becomes the newest entry", async () => {
    const note = await repo.createNote({ title: "Letter", body: "Dear Ann" });
    await repo.updateNote(note.id, { title: "Letter v2", body: "Dear Ann, hello" });
    const [old] = (await loaded(note.id)).entries;
    const outcome = await restoreVersion({ flushAll: async () => {}, repo, flushMessage: flushFailureMessage }, note.id, old!);
    expect(outcome.status).toBe("restored");
    const stored = (await repo.get(note.id)) as NoteItem;
    expect([stored.title, stored.body]).toEqual(["Letter", "Dear Ann"]);
    expect((await repo.store.get(note.id))?.pending).toBeTruthy();
    const after = await loaded(note.id);
    expect(listed(after.entries)[0]).toBe("local Letter v2: Dear Ann, hello");
    // Restoring the text the note already has changes nothing.
    const again = await restoreVersion({ flushAll: async () => {}, repo, flushMessage: flushFailureMessage }, note.id, stored);
    expect(again.status === "restored" && again.note.updatedAt).toBe(stored.updatedAt);
  });

  it("writes nothing when pending edits cannot be written first, and tells the first failure", async () => {
    const note = await repo.createNote({ title: "Kept", body: "as is" });
    const outcome = await restoreVersion(
      { flushAll: () => Promise.reject(new FlushError([new Error("sql: disk I/O error")])), repo, flushMessage: flushFailureMessage },
      note.id,
      { title: "Other", body: "text" },
    );
    expect(outcome).toEqual({ status: "failed", message: "sql: disk I/O error" });
    expect(((await repo.get(note.id)) as NoteItem).title).toBe("Kept");
  });
});
