// Three devices of one account, each a real host with its own store, make
// random edits and sync through one real server while the traffic between
// them goes wrong: answers lost after the server acted, requests sent twice,
// delays, runs stopped at any call, engines forgotten, the server restarted.
// Once the faults stop and every device has synced until nothing moves, all
// three hold the same items, no edit is lost (it is in a note or in a
// conflict copy), and every live attachment's blob is on each device and on
// the server.
//
// IW_MODEL_SEED=<n> runs that one seed; IW_MODEL_SEEDS=<count> runs that many
// (IW_MODEL_FIRST_SEED picks where they start, IW_MODEL_COMMANDS how many
// random commands each makes). A failing seed prints itself and its commands.
import { afterAll, beforeAll, expect, it } from "vitest";
import { type RunningSyncServer, startSyncServer } from "../../ui/testing/syncServer";
import { type TestDevice, startDevice, testEmail } from "../../ui/testing/syncDevices";
import { NetworkError } from "../errors";
import { canonicalItemJson, type Item, type NoteItem } from "../store/item";
import { updateItem } from "../store/writeSteps";
import { NotesRepo, type BlobStore } from "../store/notesRepo";
import { manualClock, mulberry32 } from "../store/testing";
import { CloudSyncTarget } from "./cloudTarget";
import { SyncEngine } from "./engine";
import type { HttpFetch } from "./http";
import type { SyncTarget } from "./target";

const DEVICES = 3;
const COMMANDS_PER_RUN = 24;
const DEFAULT_SEEDS = 200;
const START = Date.UTC(2026, 11, 31, 12, 0, 0);

// ------------------------------------------------------------ seeded randomness

type Rand = () => number;
const int = (rand: Rand, n: number) => Math.floor(rand() * n);
const pick = <T>(rand: Rand, list: readonly T[]): T => list[int(rand, list.length)]!;

// ------------------------------------------------------------ commands

/** What goes wrong during one run of a device's engine. */
type Fault =
  | { kind: "none" }
  | { kind: "loseAnswer"; at: number }
  | { kind: "duplicate"; at: number; together: boolean }
  | { kind: "delay"; maxMs: number }
  | { kind: "stop"; at: number; after: boolean };

// `n` picks among the candidates at the time the command runs.
type Command =
  | { op: "create"; d: number }
  | { op: "insertLine"; d: number; n: number; line: number }
  | { op: "retitle"; d: number; n: number }
  | { op: "tag"; d: number; n: number; tag: number }
  | { op: "trash"; d: number; n: number }
  | { op: "restore"; d: number; n: number }
  | { op: "deleteForever"; d: number; n: number }
  | { op: "attach"; d: number; content: number }
  | { op: "detach"; d: number; n: number }
  | { op: "sync"; d: number; fault: Fault }
  | { op: "syncTogether"; d: number; e: number; fault: Fault }
  | { op: "syncInside"; d: number; e: number; at: number; fault: Fault }
  | { op: "typeWhileSyncing"; d: number; n: number; line: number; at: number; fault: Fault }
  | { op: "reload"; d: number }
  | { op: "restartServer"; during: number | null };

function randomFault(rand: Rand): Fault {
  const roll = rand();
  const at = 1 + int(rand, 12);
  if (roll < 0.35) return { kind: "none" };
  if (roll < 0.55) return { kind: "loseAnswer", at };
  if (roll < 0.7) return { kind: "duplicate", at, together: rand() < 0.5 };
  if (roll < 0.8) return { kind: "delay", maxMs: 1 + int(rand, 4) };
  // Calls to the store, the blob folder and the server counted together.
  return { kind: "stop", at: 1 + int(rand, 30), after: rand() < 0.5 };
}

function randomCommand(rand: Rand): Command {
  const d = int(rand, DEVICES);
  const n = int(rand, 1000);
  const roll = rand();
  if (roll < 0.07) return { op: "create", d };
  if (roll < 0.2) return { op: "insertLine", d, n, line: int(rand, 1000) };
  if (roll < 0.24) return { op: "retitle", d, n };
  if (roll < 0.27) return { op: "tag", d, n, tag: int(rand, 3) };
  if (roll < 0.31) return { op: "trash", d, n };
  if (roll < 0.34) return { op: "restore", d, n };
  if (roll < 0.37) return { op: "deleteForever", d, n };
  // Few contents, so that two devices often attach the same bytes: one blob named by two items.
  if (roll < 0.45) return { op: "attach", d, content: int(rand, 2) };
  if (roll < 0.51) return { op: "detach", d, n };
  if (roll < 0.75) return { op: "sync", d, fault: randomFault(rand) };
  if (roll < 0.82) return { op: "typeWhileSyncing", d, n, line: int(rand, 1000), at: 1 + int(rand, 14), fault: randomFault(rand) };
  if (roll < 0.86) return { op: "syncTogether", d, e: (d + 1 + int(rand, DEVICES - 1)) % DEVICES, fault: randomFault(rand) };
  if (roll < 0.9) return { op: "syncInside", d, e: (d + 1 + int(rand, DEVICES - 1)) % DEVICES, at: 1 + int(rand, 14), fault: randomFault(rand) };
  if (roll < 0.95) return { op: "reload", d };
  return { op: "restartServer", during: rand() < 0.5 ? int(rand, DEVICES) : null };
}

function commandsFor(seed: number, count = Number(process.env.IW_MODEL_COMMANDS || COMMANDS_PER_RUN)): Command[] {
  const rand = mulberry32(seed);
  // Something to edit from the start on every device.
  const commands: Command[] = Array.from({ length: DEVICES }, (_, d) => ({ op: "create", d }) as Command);
  for (let i = 0; i < count; i += 1) commands.push(randomCommand(rand));
  return commands;
}

// ------------------------------------------------------------ faults

class InjectedStop extends Error {
  constructor() {
    super("injected stop");
  }
}

/** Counts the calls of one engine run and stops the one numbered `at`. */
class Fuse {
  at = 0;
  after = false;
  count = 0;
  /** Runs before the call numbered `beforeAt`. */
  before: (() => Promise<void>) | null = null;
  beforeAt = 0;

  arm(at: number, after: boolean): void {
    this.at = at;
    this.after = after;
    this.count = 0;
  }

  async pass<T>(call: () => Promise<T>): Promise<T> {
    this.count += 1;
    if (this.before && this.count === this.beforeAt) {
      const work = this.before;
      this.before = null;
      await work();
    }
    if (this.count !== this.at) return call();
    if (this.after) await call();
    throw new InjectedStop();
  }
}

function fused<T extends object>(inner: T, fuse: Fuse): T {
  return new Proxy(inner, {
    get(target, name, receiver) {
      const value = Reflect.get(target, name, receiver) as unknown;
      if (typeof value !== "function") return value;
      return (...args: unknown[]) => fuse.pass(() => (value as (...a: unknown[]) => Promise<unknown>).apply(target, args));
    },
  });
}

const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));

/** The device's way to the server with the current run's fault between. */
function faultyFetch(inner: HttpFetch, state: { fault: Fault; requests: number; rand: Rand }): HttpFetch {
  return async (url, init) => {
    state.requests += 1;
    const { fault } = state;
    const hit = "at" in fault && fault.kind !== "stop" && fault.at === state.requests;
    if (fault.kind === "delay") await sleep(int(state.rand, fault.maxMs + 1));
    if (hit && fault.kind === "duplicate") {
      if (fault.together) {
        const [first] = await Promise.all([inner(url, init), inner(url, init)]);
        return first;
      }
      await inner(url, init);
      return inner(url, init);
    }
    const answer = await inner(url, init);
    if (hit && fault.kind === "loseAnswer") throw new Error("connection reset after the server answered");
    return answer;
  };
}

// ------------------------------------------------------------ the world

interface Device {
  device: TestDevice;
  repo: NotesRepo;
  engine: SyncEngine;
  fuse: Fuse;
  net: { fault: Fault; requests: number; rand: Rand };
  plain: SyncEngine;
}

let server: RunningSyncServer;
let devices: TestDevice[] = [];
/** The server's sequence after the last run: the next run starts past it. */
let seenUpTo: string | null = null;

beforeAll(async () => {
  // Runs here follow each other far faster than a person's edits.
  server = await startSyncServer(["--sync-rate", "100000", "--sync-burst", "100000"]);
  devices = await Promise.all(Array.from({ length: DEVICES }, () => startDevice(server.url)));
  const email = testEmail("model");
  await devices[0]!.signUp(email, "three devices");
  for (const device of devices.slice(1)) await device.signIn(email, "three devices");
  // Thousands of runs in one account move more than a month's traffic.
  await server.admin("users", "set-limits", email, "--traffic", String(2 ** 50), "--storage", String(2 ** 50));
}, 120_000);

afterAll(async () => {
  await Promise.all(devices.map((d) => d.stop()));
  await server?.stop();
});

// One account serves every run (signing up is the slow part): each run's
// devices start empty with the cursor past what earlier runs left on the
// server, and the attachments' bytes name the seed, so no blob of an earlier
// run stands in for one of this run.
async function resetDevices(): Promise<void> {
  for (const { store, platform } of devices) {
    await store.wipe();
    for (const id of await platform.blobs.list()) await platform.blobs.delete(id);
    if (seenUpTo !== null) await store.transact((tx) => tx.setCursor(seenUpTo));
  }
}

function makeEngine(device: TestDevice, fuse: Fuse, net: Device["net"], now: () => number): SyncEngine {
  const target = new CloudSyncTarget({
    baseUrl: device.apiUrl,
    fetch: faultyFetch(device.fetch, net),
    token: () => device.session?.token ?? null,
  });
  return device.engine({
    store: fused(device.store, fuse),
    target: fused<SyncTarget>(target, fuse),
    blobs: fused<BlobStore>(device.platform.blobs, fuse),
    now,
  });
}

/** What the run must find afterwards. */
interface Ledger {
  /** Each line written into a note body, with the note it went into. */
  lines: Map<string, string>;
  /** Lines a device deleted for good while it could see them. */
  dropped: Set<string>;
  attached: Set<string>;
  detached: Set<string>;
}

const liveNotes = async (world: Device) =>
  (await world.device.store.list()).map(({ entry }) => entry.current).filter((item) => item.type === "note" && !item.deleted);

function chosen<T>(list: readonly T[], n: number): T | undefined {
  return list.length === 0 ? undefined : list[n % list.length];
}

const attachmentBytes = (seed: number, content: number) => new TextEncoder().encode(`attachment ${content} of seed ${seed}`);

async function runCommand(world: Device[], command: Command, ledger: Ledger, clock: ReturnType<typeof manualClock>, serial: { n: number; seed: number }): Promise<void> {
  const line = () => {
    serial.n += 1;
    return `line ${serial.n}`;
  };
  switch (command.op) {
    case "create": {
      const text = line();
      const note = await world[command.d]!.repo.createNote({ title: `note ${serial.n}`, body: text });
      ledger.lines.set(text, note.id);
      return;
    }
    case "insertLine":
      await insertLine(world[command.d]!, command, ledger, line(), clock.now());
      return;
    case "retitle": {
      const note = chosen((await liveNotes(world[command.d]!)).filter((n) => n.type === "note" && !n.trashedAt), command.n);
      if (note) await world[command.d]!.repo.updateNote(note.id, { title: `title ${(serial.n += 1)}` });
      return;
    }
    case "tag": {
      const note = chosen((await liveNotes(world[command.d]!)).filter((n) => n.type === "note" && !n.trashedAt), command.n);
      if (note) await world[command.d]!.repo.setNoteTags(note.id, [`tag ${command.tag}`]);
      return;
    }
    case "trash": {
      const note = chosen((await liveNotes(world[command.d]!)).filter((n) => n.type === "note" && !n.trashedAt), command.n);
      if (note) await world[command.d]!.repo.moveToTrash(note.id);
      return;
    }
    case "restore": {
      const note = chosen((await liveNotes(world[command.d]!)).filter((n) => n.type === "note" && n.trashedAt), command.n);
      if (note) await world[command.d]!.repo.restore(note.id);
      return;
    }
    case "deleteForever": {
      const note = chosen((await liveNotes(world[command.d]!)).filter((n) => n.type === "note" && n.trashedAt), command.n);
      if (!note || note.type !== "note") return;
      for (const text of note.body.split("\n")) ledger.dropped.add(text);
      await world[command.d]!.repo.deleteForever(note.id);
      return;
    }
    case "attach": {
      const resource = await world[command.d]!.repo.addAttachment(attachmentBytes(serial.seed, command.content), "text/plain", `${command.content}.txt`);
      ledger.attached.add(resource.id);
      return;
    }
    case "detach": {
      const resources = (await world[command.d]!.device.store.listCurrent("resource")).filter((r) => !r.deleted);
      const resource = chosen(resources, command.n);
      if (!resource) return;
      ledger.detached.add(resource.id);
      await world[command.d]!.repo.deleteNote(resource.id);
      return;
    }
    case "sync":
      await faultedSync(world[command.d]!, command.fault);
      return;
    case "typeWhileSyncing": {
      // The user types on while the run is under way, just before one of its calls.
      const device = world[command.d]!;
      const text = line();
      device.fuse.beforeAt = command.at;
      // Mostly in a note the run is sending: the one the user is still typing in.
      const sending = await device.device.store.listPendingIds();
      device.fuse.before = () => insertLine(device, command, ledger, text, clock.now(), sending);
      try {
        await faultedSync(device, command.fault);
      } finally {
        device.fuse.before = null;
      }
      return;
    }
    case "syncInside": {
      // Another device's whole run falls between two calls of this one.
      const device = world[command.d]!;
      device.fuse.beforeAt = command.at;
      device.fuse.before = () => faultedSync(world[command.e]!, { kind: "none" });
      try {
        await faultedSync(device, command.fault);
      } finally {
        device.fuse.before = null;
      }
      return;
    }
    case "syncTogether":
      await Promise.all([faultedSync(world[command.d]!, command.fault), faultedSync(world[command.e]!, { kind: "delay", maxMs: 2 })]);
      return;
    case "reload":
      // The page started again: what the engine kept in memory is gone.
      world[command.d]!.engine = makeEngine(world[command.d]!.device, world[command.d]!.fuse, world[command.d]!.net, clock.now);
      return;
    case "restartServer":
      if (command.during === null) await server.restart();
      else await Promise.all([faultedSync(world[command.during]!, { kind: "none" }), server.restart()]);
      return;
  }
}

async function insertLine(
  world: Device,
  command: { n: number; line: number },
  ledger: Ledger,
  text: string,
  now: number,
  among: readonly string[] | null = null,
): Promise<void> {
  const open = (await liveNotes(world)).filter((n) => n.type === "note" && !n.trashedAt);
  const preferred = among ? open.filter((n) => among.includes(n.id)) : [];
  const picked = chosen(preferred.length > 0 ? preferred : open, command.n);
  if (!picked) return;
  // The new line goes into the text as it stands when it is written, as an
  // editor that follows the store would write it: a run may change it
  // between the pick and the write.
  const written = await world.device.store.transact(async (tx) => {
    const entry = await tx.get(picked.id);
    if (!entry || entry.current.deleted || entry.current.type !== "note") return false;
    const lines = entry.current.body.split("\n");
    lines.splice(command.line % (lines.length + 1), 0, text);
    await updateItem<NoteItem>(tx, picked.id, { body: lines.join("\n") }, now);
    return true;
  });
  if (written) ledger.lines.set(text, picked.id);
}

/** One run with its fault; the failures the faults cause are expected and end only that run. */
async function faultedSync(world: Device, fault: Fault): Promise<void> {
  world.net.fault = fault;
  world.net.requests = 0;
  world.fuse.arm(fault.kind === "stop" ? fault.at : 0, fault.kind === "stop" && fault.after);
  try {
    await world.engine.sync();
  } catch (error) {
    if (!(error instanceof InjectedStop || error instanceof NetworkError)) throw error;
  } finally {
    world.net.fault = { kind: "none" };
    world.fuse.arm(0, false);
  }
}

/** Every device syncs, without faults, until a whole round moves nothing. */
async function settle(world: Device[]): Promise<void> {
  for (let round = 0; round < 10; round += 1) {
    let moved = 0;
    for (const device of world) {
      const report = await syncRetrying(device.plain);
      expect(report.unreadable).toEqual([]);
      moved += report.pulled + report.pushed + report.conflictCopies + report.blobsDownloaded;
    }
    if (round > 0 && moved === 0) return;
  }
  throw new Error("the devices did not settle in ten rounds");
}

async function syncRetrying(engine: SyncEngine) {
  // A connection the server dropped on its restart may fail once more.
  for (let attempt = 0; ; attempt += 1) {
    try {
      return await engine.sync();
    } catch (error) {
      if (!(error instanceof NetworkError) || attempt >= 3) throw error;
      await sleep(20);
    }
  }
}

const liveItems = async (world: Device) =>
  (await world.device.store.list())
    .filter(({ entry }) => !entry.current.deleted)
    .map(({ entry }) => canonicalItemJson(entry.current))
    .sort();

async function checkOutcome(world: Device[], ledger: Ledger): Promise<void> {
  const first = await liveItems(world[0]!);
  for (const device of world) {
    expect(await device.device.store.listPendingIds(), "nothing left to send").toEqual([]);
    expect(await liveItems(device), "the same items on every device").toEqual(first);
  }
  const items = first.map((text) => JSON.parse(text) as Item);
  const written = new Set(items.flatMap((item) => (item.type === "note" ? item.body.split("\n") : [])));
  const lost = [...ledger.lines.keys()].filter((text) => !ledger.dropped.has(text) && !written.has(text));
  expect(lost, "edits that are in no note").toEqual([]);
  const live = new Set(items.filter((item) => item.type === "resource").map((item) => item.id));
  const gone = [...ledger.attached].filter((id) => !ledger.detached.has(id) && !live.has(id));
  expect(gone, "attachments no device removed").toEqual([]);
  const blobs = new Set(items.flatMap((item) => (item.type === "resource" ? [item.blobId] : [])));
  for (const blobId of blobs) {
    expect(await world[0]!.device.target.getBlob(blobId), `blob ${blobId} on the server`).not.toBeNull();
    for (const device of world) expect(await device.device.platform.blobs.has(blobId), `blob ${blobId} on a device`).toBe(true);
  }
}

async function runSeed(seed: number): Promise<void> {
  await resetDevices();
  const clock = manualClock(START);
  const rand = mulberry32(seed ^ 0x5eed);
  const world: Device[] = devices.map((device) => {
    const fuse = new Fuse();
    const net = { fault: { kind: "none" } as Fault, requests: 0, rand };
    return {
      device,
      repo: new NotesRepo(device.store, device.platform.blobs, device.session!.keys, { now: clock.now }),
      engine: makeEngine(device, fuse, net, clock.now),
      fuse,
      net,
      plain: device.engine({ now: clock.now }),
    };
  });
  const ledger: Ledger = { lines: new Map(), dropped: new Set(), attached: new Set(), detached: new Set() };
  const serial = { n: 0, seed };
  const commands = commandsFor(seed);
  let done = 0;
  try {
    for (const command of commands) {
      // Equal times now and then, where the merge's tie rule decides.
      clock.advance(int(rand, 3));
      await runCommand(world, command, ledger, clock, serial);
      done += 1;
    }
    await settle(world);
    await checkOutcome(world, ledger);
    seenUpTo = await devices[0]!.store.getCursor();
  } catch (error) {
    const list = commands.map((c, i) => `${i === done ? ">" : " "} ${i}: ${JSON.stringify(c)}`).join("\n");
    console.error(`model seed ${seed} failed (rerun with IW_MODEL_SEED=${seed}):\n${list}`);
    throw error;
  }
}

function seeds(): number[] {
  const one = process.env.IW_MODEL_SEED;
  if (one) return [Number(one)];
  const count = Number(process.env.IW_MODEL_SEEDS || DEFAULT_SEEDS);
  const from = Number(process.env.IW_MODEL_FIRST_SEED || 1);
  return Array.from({ length: count }, (_, i) => from + i);
}

it("three devices under lost answers, repeats, stops and restarts end with the same items and lose no edit or blob", async () => {
  for (const seed of seeds()) await runSeed(seed);
}, 60_000 + seeds().length * 30_000);

it("two devices that change one line of a note and sync at the same moment end alike, with the other side kept once as a conflict copy", async () => {
  await resetDevices();
  const clock = manualClock(START);
  const [a, b] = devices.map((device) => ({
    repo: new NotesRepo(device.store, device.platform.blobs, device.session!.keys, { now: clock.now }),
    engine: device.engine({ now: clock.now }),
    device,
  }));
  const note = await a!.repo.createNote({ title: "Shared", body: "one\ntwo\nthree" });
  await a!.engine.sync();
  await b!.engine.sync();
  clock.advance(1000);
  await a!.repo.updateNote(note.id, { body: "one\ntwo from a\nthree" });
  clock.advance(1000);
  await b!.repo.updateNote(note.id, { body: "one\ntwo from b\nthree" });
  await Promise.all([a!.engine.sync(), b!.engine.sync()]);
  for (let round = 0; round < 3; round += 1) for (const side of [a!, b!]) await side.engine.sync();

  const items = await Promise.all([a!, b!].map((side) => side.device.store.list()));
  const live = items.map((entries) => entries.filter(({ entry }) => !entry.current.deleted).map(({ entry }) => entry.current));
  expect(live[1]!.map((item) => canonicalItemJson(item)).sort()).toEqual(live[0]!.map((item) => canonicalItemJson(item)).sort());
  const notes = live[0]!.filter((item) => item.type === "note");
  expect(notes).toHaveLength(2);
  const kept = notes.find((item) => item.id === note.id)!;
  const copy = notes.find((item) => item.id !== note.id)!;
  expect(copy).toMatchObject({ title: "Shared (conflict)" });
  // Whichever device pushed second kept its own text; the other text is the copy's.
  expect([kept, copy].map((item) => (item.type === "note" ? item.body : "")).sort()).toEqual(["one\ntwo from a\nthree", "one\ntwo from b\nthree"]);
  seenUpTo = await a!.device.store.getCursor();
}, 60_000);

it("an attachment whose blob another device removed between this device's upload and its push still has its blob afterwards", async () => {
  await resetDevices();
  const [a, b, c] = devices.map((device) => ({
    repo: new NotesRepo(device.store, device.platform.blobs, device.session!.keys),
    device,
  }));
  const bytes = new TextEncoder().encode("the same picture on two devices");
  const first = await a!.repo.addAttachment(bytes, "image/png", "a.png");
  await a!.device.engine().sync();
  const second = await b!.repo.addAttachment(bytes, "image/png", "b.png");
  expect(second.blobId).toBe(first.blobId);
  // While B's run is between its upload and sending the item, A removes its
  // own attachment of the same bytes, and with it the blob it thinks orphaned.
  const removeOnA = async () => {
    await a!.repo.deleteNote(first.id);
    expect(await a!.device.engine().sync()).toMatchObject({ blobsDeleted: 1 });
  };
  const meanwhile = (target: SyncTarget): SyncTarget =>
    Object.create(target, {
      putBlob: {
        value: async (id: string, data: Uint8Array) => {
          await target.putBlob(id, data);
          await removeOnA();
        },
      },
    });
  const syncB = b!.device.engine({ wrapTarget: meanwhile });
  await syncB.sync();
  for (const device of [a!, b!, c!, a!, b!, c!]) await device.device.engine().sync();
  expect(await b!.device.target.getBlob(second.blobId)).not.toBeNull();
  expect(await c!.device.platform.blobs.has(second.blobId)).toBe(true);
  seenUpTo = await c!.device.store.getCursor();
}, 60_000);
