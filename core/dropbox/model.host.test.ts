// Two devices sync through the Dropbox target over the stand-in while a
// seeded sequence of edits and faults runs: answers lost after an upload was
// done, and files rewritten by "someone else" at the same revision so that
// the cached Dropbox rev is stale. Afterwards both devices hold the same
// notes, nothing is pending, and every line either device ever wrote is in
// some note. IW_DROPBOX_MODEL_SEEDS=n runs more seeds (a failure names its seed).
import { afterAll, beforeAll, expect, it } from "vitest";
import { FakeDropbox } from "../../ui/testing/fakeDropbox";
import { type DropboxDevice, startDropboxDevice } from "../../ui/testing/dropboxDevices";
import { deriveKeySet } from "../keys/keySet";
import { crypto } from "../keys/sodium";
import { canonicalItemJson } from "../store/item";
import { NotesRepo } from "../store/notesRepo";
import type { SyncEngine } from "../sync/engine";
import { mulberry32 } from "../store/testing";

const SEEDS = Number(process.env.IW_DROPBOX_MODEL_SEEDS ?? 2);
const STEPS = 14;

let fake: FakeDropbox;
let devices: DropboxDevice[];

beforeAll(async () => {
  fake = await FakeDropbox.start();
  devices = await Promise.all([startDropboxDevice(fake), startDropboxDevice(fake)]);
}, 30_000);

afterAll(async () => {
  await Promise.all((devices ?? []).map((d) => d.stop()));
  await fake?.stop();
});

async function liveNotes(repo: NotesRepo): Promise<string[]> {
  const entries = await repo.store.list();
  return entries.filter(({ entry }) => !entry.current.deleted).map(({ entry }) => canonicalItemJson(entry.current)).sort();
}

for (let seed = 1; seed <= SEEDS; seed += 1) {
  it(`converges and loses no line under lost answers and moved revisions (seed ${seed})`, async () => {
    const next = mulberry32(seed * 7919);
    const pick = <T>(list: readonly T[]): T => list[Math.floor(next() * list.length)]!;
    // Each seed works in a fresh folder and fresh stores.
    fake.clearRules();
    fake.clearFiles();
    for (const d of devices) await d.store.wipe();
    const keys = deriveKeySet(crypto().randombytes_buf(32));
    const repos = devices.map((d) => new NotesRepo(d.store, d.platform.blobs, keys));
    const engines: SyncEngine[] = devices.map((d) => d.engine(keys));
    const written: string[] = [];
    const noteIds: string[] = [];

    for (let step = 0; step < STEPS; step += 1) {
      const who = Math.floor(next() * 2);
      const repo = repos[who]!;
      const roll = next();
      if (roll < 0.3 || noteIds.length === 0) {
        const line = `s${seed}-d${who}-${step}`;
        const note = await repo.createNote({ title: `Note ${step}`, body: line });
        noteIds.push(note.id);
        written.push(line);
      } else if (roll < 0.65) {
        const id = pick(noteIds);
        const current = await repo.get(id);
        if (current && current.type === "note" && !current.deleted) {
          const line = `s${seed}-d${who}-${step}`;
          await repo.updateNote(id, { body: `${current.body}\n${line}` });
          written.push(line);
        }
      } else {
        const fault = next();
        if (fault < 0.35) fake.loseAnswer("files/upload");
        else if (fault < 0.7) {
          // Someone rewrites a file unchanged: same revision, new Dropbox rev.
          const files = fake.paths().filter((p) => p.startsWith("/items/"));
          if (files.length > 0) {
            const path = pick(files);
            fake.writeFile(path, fake.readFile(path)!);
          }
        }
        await engines[who]!.sync().catch((error: unknown) => {
          if (!(error instanceof Error) || error.name !== "NetworkError") throw error;
        });
        fake.clearRules();
      }
    }

    for (let round = 0; round < 6; round += 1) {
      const a = await engines[0]!.sync();
      const b = await engines[1]!.sync();
      if (round > 0 && a.pulled + a.pushed + b.pulled + b.pushed === 0) break;
    }
    const [onA, onB] = await Promise.all(repos.map(liveNotes));
    expect(onB, `seed ${seed}`).toEqual(onA);
    expect(await devices[0]!.store.listPendingIds()).toEqual([]);
    expect(await devices[1]!.store.listPendingIds()).toEqual([]);
    const text = onA!.join("\n");
    for (const line of written) expect(text, `seed ${seed}: line ${line}`).toContain(line);
  }, 120_000);
}
