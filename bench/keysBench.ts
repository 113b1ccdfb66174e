// Sealing figures in the page: a note-sized item and a large attachment, and
// adding a 10 MiB attachment through the repository end to end.
import { deriveKeySet, type KeySet } from "../core/keys/keySet";
import { openBlob, openItem, sealBlob, sealItem } from "../core/keys/seal";
import { crypto } from "../core/keys/sodium";
import { makeNote } from "../core/store/item";
import type { NotesRepo } from "../core/store/notesRepo";

export interface SealFigures {
  itemSealPerSecond: number;
  itemOpenPerSecond: number;
  blobSealMBps: number;
  blobOpenMBps: number;
  addAttachmentMs: number;
}

const ITEM_ROUNDS = 2000;
const BLOB_ROUNDS = 3;
const MIB10 = 10 << 20;

function filler(length: number): string {
  const words = ["ink", "заметка", "warden", "тетрадь", "note", "идея"];
  let out = "";
  for (let i = 0; out.length < length; i++) out += words[(i * 7) % words.length] + " ";
  return out.slice(0, length);
}

function bytes(length: number): Uint8Array {
  const out = new Uint8Array(length);
  for (let i = 0; i < length; i++) out[i] = (i * 131 + 17) & 0xff;
  return out;
}

export async function runSealBench(repo: NotesRepo, now: () => number): Promise<SealFigures> {
  const keys: KeySet = deriveKeySet(crypto().randombytes_buf(32));
  const note = makeNote({ title: "Bench", body: filler(2048) }, { now: 1_767_225_600_000 });

  let t0 = now();
  let sealed = "";
  for (let i = 0; i < ITEM_ROUNDS; i++) sealed = sealItem(keys, note);
  const sealMs = now() - t0;
  t0 = now();
  for (let i = 0; i < ITEM_ROUNDS; i++) openItem(keys, note.id, sealed);
  const openMs = now() - t0;

  const plain = bytes(MIB10);
  t0 = now();
  let blob = sealBlob(keys, plain);
  for (let i = 1; i < BLOB_ROUNDS; i++) blob = sealBlob(keys, plain);
  const blobSealMs = now() - t0;
  t0 = now();
  for (let i = 0; i < BLOB_ROUNDS; i++) openBlob(keys, blob.blobId, blob.sealed);
  const blobOpenMs = now() - t0;

  t0 = now();
  await repo.addAttachment(bytes(MIB10), "application/octet-stream", "bench.bin");
  const addAttachmentMs = now() - t0;

  const mb = (MIB10 * BLOB_ROUNDS) / 1e6;
  return {
    itemSealPerSecond: ITEM_ROUNDS / (sealMs / 1000),
    itemOpenPerSecond: ITEM_ROUNDS / (openMs / 1000),
    blobSealMBps: mb / (blobSealMs / 1000),
    blobOpenMBps: mb / (blobOpenMs / 1000),
    addAttachmentMs,
  };
}

export function formatSealFigures(where: string, f: SealFigures): string {
  return [
    `${where}: seal a 2 KB note: ${Math.round(f.itemSealPerSecond)} ops/s; open: ${Math.round(f.itemOpenPerSecond)} ops/s`,
    `${where}: seal a 10 MiB attachment: ${f.blobSealMBps.toFixed(0)} MB/s; open: ${f.blobOpenMBps.toFixed(0)} MB/s`,
    `${where}: addAttachment of 10 MiB end to end: ${f.addAttachmentMs.toFixed(0)} ms`,
  ].join("\n");
}
