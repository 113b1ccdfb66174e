// Sync of a large library between two devices through the real server: one
// device pushes 10,000 notes of 2 KB, the other pulls them, then each sends
// a few edits to the other. Each device is a test host of its own.
import { makeNote } from "../core/store/item";
import type { TestDevice } from "../ui/testing/syncDevices";

export const NOTES = 10_000;
const BODY_LENGTH = 2048;
const BATCH = 500;
const EDITS = 50;
const T0 = 1_700_000_000_000;

export interface SyncFigures {
  notes: number;
  pushSeconds: number;
  pullSeconds: number;
  pushRequests: number;
  /** Time spent waiting for the push requests' answers. */
  pushWaitSeconds: number;
  editsRoundTripMs: number;
  idleRunMs: number;
}

function body(n: number): string {
  const words = ["sync", "заметка", "note", "облако", "device", "ключ", "item", "текст"];
  let out = "";
  for (let i = 0; out.length < BODY_LENGTH; i += 1) out += words[(n * 7 + i * 3) % words.length] + (i % 11 === 10 ? ".\n" : " ");
  return out.slice(0, BODY_LENGTH);
}

export async function runSyncBench(
  sender: TestDevice,
  receiver: TestDevice,
  now: () => number,
): Promise<SyncFigures> {
  const id = (n: number) => `00000001-0000-4000-8000-${String(n).padStart(12, "0")}`;
  for (let from = 0; from < NOTES; from += BATCH) {
    await sender.store.transact(async (tx) => {
      for (let n = from; n < Math.min(NOTES, from + BATCH); n += 1) {
        const note = makeNote({ title: `Note ${n}`, body: body(n) }, { id: id(n), now: T0 + n });
        await tx.put(note.id, { current: note, base: null, pending: { changeId: null, sent: [] } });
      }
    });
  }
  let pushRequests = 0;
  let pushWait = 0;
  const counting = sender.engine({
    wrapTarget: (target) =>
      Object.create(target, {
        push: {
          value: async (request: Parameters<typeof target.push>[0]) => {
            pushRequests += 1;
            const t0 = now();
            try {
              return await target.push(request);
            } finally {
              pushWait += now() - t0;
            }
          },
        },
      }),
  });
  const pushStart = now();
  const pushed = await counting.sync();
  const pushSeconds = (now() - pushStart) / 1000;
  const pushWaitSeconds = pushWait / 1000;
  if (pushed.pushed !== NOTES || pushed.pendingLeft !== 0) throw new Error(`push left ${pushed.pendingLeft} of ${NOTES}`);

  const pulling = receiver.engine();
  const pullStart = now();
  const pulled = await pulling.sync();
  const pullSeconds = (now() - pullStart) / 1000;
  if (pulled.pulled !== NOTES) throw new Error(`pulled ${pulled.pulled} of ${NOTES}`);

  for (let n = 0; n < EDITS; n += 1) await sender.repo!.updateNote(id(n * 97), { body: `edited ${n}` });
  const editStart = now();
  await counting.sync();
  const back = await pulling.sync();
  const editsRoundTripMs = now() - editStart;
  if (back.pulled !== EDITS) throw new Error(`edits pulled ${back.pulled} of ${EDITS}`);

  const idleStart = now();
  await pulling.sync();
  const idleRunMs = now() - idleStart;
  return { notes: NOTES, pushSeconds, pullSeconds, pushRequests, pushWaitSeconds, editsRoundTripMs, idleRunMs };
}

export function formatSyncFigures(f: SyncFigures): string {
  return [
    `sync, ${f.notes} notes of 2 KB between two test hosts through the server:`,
    `  push ${f.pushSeconds.toFixed(1)} s (${Math.round(f.notes / f.pushSeconds)} notes/s, ${f.pushRequests} requests answered in ${f.pushWaitSeconds.toFixed(1)} s)`,
    `  pull ${f.pullSeconds.toFixed(1)} s (${Math.round(f.notes / f.pullSeconds)} notes/s)`,
    `  ${EDITS} edits there and back ${Math.round(f.editsRoundTripMs)} ms; a run with nothing to do ${Math.round(f.idleRunMs)} ms`,
  ].join("\n");
}
