// Buffers whose last write failed when their editor closed. They stay until
// the note is opened again or the application quits, and the flush registry
// keeps trying them meanwhile.
import { type FlushRegistry, flushRegistry } from "./flushRegistry";
import type { NoteEditBuffer } from "./noteEditBuffer";

interface Kept {
  buffer: NoteEditBuffer;
  unregister: () => void;
}

export class KeptBuffers {
  private readonly kept = new Map<string, Kept>();

  constructor(private readonly registry: FlushRegistry) {}

  keep(buffer: NoteEditBuffer): void {
    const id = buffer.id;
    this.release(id);
    const unregister = this.registry.register(async () => {
      await buffer.flush();
      if (this.kept.get(id)?.buffer === buffer) this.release(id);
    });
    this.kept.set(id, { buffer, unregister });
  }

  get(id: string): NoteEditBuffer | undefined {
    return this.kept.get(id)?.buffer;
  }

  release(id: string): void {
    const entry = this.kept.get(id);
    if (!entry) return;
    this.kept.delete(id);
    entry.unregister();
  }

  get size(): number {
    return this.kept.size;
  }
}

/** The application's table, flushed through the application's registry. */
export const keptBuffers = new KeptBuffers(flushRegistry);
