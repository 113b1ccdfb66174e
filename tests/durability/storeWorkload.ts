// What the page's store sends to the host while someone uses the app: the
// real notes repository over the real store, recorded statement by statement
// so that the power-loss tests can replay the exact same traffic natively.
// Clock and randomness are fixed, so a run records the same trace every time.
import { NotFoundError } from "../../core/errors";
import { deriveKeySet } from "../../core/keys/keySet";
import { initCrypto } from "../../core/keys/sodium";
import type { NoteItem } from "../../core/store/item";
import { LocalStore } from "../../core/store/localStore";
import { type BlobStore, NotesRepo } from "../../core/store/notesRepo";
import { manualClock, seededRandom } from "../../core/store/testing";
import type { SqlDriver } from "../../core/store/types";

/** One step of the trace, in the order the host received it. */
export type TraceEntry =
  | { boot: true }
  | { sql: string; params: unknown[]; fails?: true }
  | { blob: string; size: number };

export interface TraceHost {
  boot(): Promise<unknown>;
  driver: SqlDriver;
  blobs: BlobStore;
}

const T0 = 1_767_225_600_000;
const MINUTE = 60_000;
const DAY = 86_400_000;
const WORDS = [
  "meeting", "garden", "invoice", "travel", "recipe", "budget", "draft", "reading", "ёлка", "заметки",
  "покупок", "список", "café", "naïve", "plan", "review", "ticket", "summer", "river", "window",
];

/** Repeatable text of about `length` characters, with Markdown now and then. */
function textOf(next: () => number, length: number): string {
  let out = "";
  while (out.length < length) {
    const word = WORDS[next() % WORDS.length]!;
    const r = next() % 23;
    out += r === 0 ? `\n\n## ${word}\n` : r === 1 ? `\n- **${word}** ` : r === 2 ? ".\n" : `${word} `;
  }
  return out.slice(0, length);
}

function counter(seed: number): () => number {
  let state = seed >>> 0 || 1;
  return () => {
    state ^= state << 13;
    state >>>= 0;
    state ^= state >>> 17;
    state ^= state << 5;
    state >>>= 0;
    return state;
  };
}

/** Runs the workload against `host`, answering everything the host was sent. */
export async function recordStoreTrace(host: TraceHost, kind: "short" | "long"): Promise<TraceEntry[]> {
  await initCrypto();
  const entries: TraceEntry[] = [];
  const driver: SqlDriver = {
    async execute(sql, params = []) {
      const entry: { sql: string; params: unknown[]; fails?: true } = { sql, params: structuredClone(params) };
      entries.push(entry);
      try {
        return await host.driver.execute(sql, params);
      } catch (error) {
        entry.fails = true;
        throw error;
      }
    },
  };
  const blobs: BlobStore = {
    ...host.blobs,
    async put(id, bytes) {
      entries.push({ blob: id, size: bytes.length });
      await host.blobs.put(id, bytes);
    },
  };
  const boot = async () => {
    entries.push({ boot: true });
    await host.boot();
    return LocalStore.open(driver);
  };

  const clock = manualClock(T0);
  const keys = deriveKeySet(new Uint8Array(32).fill(7));
  const next = counter(kind === "short" ? 11 : 29);
  const open = async () =>
    new NotesRepo(await boot(), blobs, keys, { now: clock.now, random: seededRandom(5), collator: new Intl.Collator("en") });
  let repo = await open();
  if (kind === "short") await shortRun(repo, clock, next, async () => (repo = await open()));
  else await longRun(repo, clock, next, async () => (repo = await open()));
  return entries;
}

type Clock = ReturnType<typeof manualClock>;

// Every kind of write once or twice: notes with tags and the full-text index,
// revisions, attachments, the trash in all its forms, sync state, a restart.
async function shortRun(repo: NotesRepo, clock: Clock, next: () => number, restart: () => Promise<NotesRepo>) {
  const work = await repo.createNotebook("Work");
  const projects = await repo.createNotebook("Projects", work.id);
  const notes: NoteItem[] = [];
  for (let i = 0; i < 6; i++) {
    clock.advance(MINUTE);
    const note = await repo.createNote({
      title: `Note ${i} ёлка`,
      body: textOf(next, 300 + 200 * i),
      notebookId: i % 3 === 0 ? null : i % 3 === 1 ? work.id : projects.id,
    });
    notes.push(await repo.setNoteTags(note.id, i % 2 ? ["home", "Urgent"] : ["home"]));
  }
  clock.advance(MINUTE);
  await repo.updateNote(notes[0]!.id, { body: `${notes[0]!.body} more` });
  await repo.updateNote(notes[1]!.id, { body: textOf(next, 900) });
  clock.advance(11 * MINUTE);
  await repo.updateNote(notes[0]!.id, { title: "Renamed" });
  await repo.setPinned(notes[2]!.id, true);
  await repo.addAttachment(new TextEncoder().encode(textOf(next, 5000)), "text/plain", "a.txt");
  await repo.addAttachment(new Uint8Array(20_000).fill(3), "image/png", "b.png");
  await repo.moveToTrash(notes[3]!.id);
  await repo.deleteNotebook(projects.id);
  await repo.restore(projects.id);
  await repo.deleteForever(notes[3]!.id);
  await repo.store.transact((tx) => tx.setCursor("cursor-1"));
  repo = await restart();
  await repo.store.resetSyncState();
  const tags = await repo.listTags();
  await repo.deleteTag(tags.find((t) => t.name === "Urgent")!.id);
  await repo.restoreNoteVersion(notes[1]!.id, notes[1]!.title, notes[1]!.body);
  await repo.moveToTrash(notes[4]!.id);
  await repo.emptyTrash();
  await repo.deleteNotebook(work.id);
  clock.advance(31 * DAY);
  await repo.purgeExpired();
  await repo.createNote({ title: "After the clean-up", body: textOf(next, 400) });
}

// Many edits of a growing set of notes, enough for the log to be copied back
// into the database file more than once, with restarts and one wipe.
async function longRun(repo: NotesRepo, clock: Clock, next: () => number, restart: () => Promise<NotesRepo>) {
  let notes: string[] = [];
  const notebooks: (string | null)[] = [null];
  for (let step = 0; step < 420; step++) {
    clock.advance((next() % 20) * MINUTE);
    const r = next() % 100;
    const some = () => notes[next() % notes.length]!;
    if (step % 150 === 149) repo = await restart();
    if (step === 300) {
      await repo.store.wipe();
      notes = [];
      notebooks.length = 1;
    } else if (notes.length < 5 || r < 30) {
      const note = await repo.createNote({
        title: `Long ${step}`,
        body: textOf(next, 200 + (next() % 3000)),
        notebookId: notebooks[next() % notebooks.length]!,
        tagIds: [],
      });
      notes.push(note.id);
    } else if (r < 65) {
      const id = some();
      const note = (await repo.get(id)) as NoteItem | null;
      // A note emptied from the trash is gone: the update is refused and
      // rolled back, which is traffic worth replaying too.
      const body = `${note?.body ?? ""}\n${textOf(next, 5 + (next() % 400))}`;
      await ignoreGone(repo.updateNote(id, { body }));
    } else if (r < 72) {
      const id = some();
      await ignoreGone(repo.setNoteTags(id, [WORDS[next() % 5]!, WORDS[5 + (next() % 5)]!]));
    } else if (r < 77) {
      notebooks.push((await repo.createNotebook(`Book ${step}`)).id);
    } else if (r < 84) {
      const id = some();
      await ignoreGone(repo.moveToTrash(id));
    } else if (r < 88) {
      const id = some();
      await ignoreGone(repo.restore(id));
    } else if (r < 91) {
      await repo.emptyTrash();
    } else if (r < 95) {
      await repo.addAttachment(new Uint8Array(1000 + (next() % 60_000)).fill(step & 255), "image/png", `${step}.png`);
    } else {
      await repo.store.transact((tx) => tx.setCursor(`cursor-${step}`));
    }
  }
}

async function ignoreGone(operation: Promise<unknown>): Promise<void> {
  try {
    await operation;
  } catch (error) {
    if (!(error instanceof NotFoundError)) throw error;
  }
}
