import { describe, expect, it, vi } from "vitest";
import { FlushError } from "../../ui/editor/flushRegistry";
import { type ExportDeps, runExport } from "./runExport";

const texts = {
  saveFirst: (m: string) => `The export was not made because your latest edits could not be saved: ${m}`,
  failed: (m: string) => `Could not export: ${m}`,
};
const NOW = new Date(2025, 6, 4, 10, 0).getTime();

function deps(overrides: Partial<ExportDeps>): ExportDeps & { save: ReturnType<typeof vi.fn> } {
  return {
    flushAll: async () => {},
    build: async () => Uint8Array.of(1),
    save: vi.fn(async () => true),
    texts,
    now: () => NOW,
    ...overrides,
  } as ExportDeps & { save: ReturnType<typeof vi.fn> };
}

describe("running an export", () => {
  it("saves the archive under today's name", async () => {
    const d = deps({});
    expect(await runExport(d)).toEqual({ status: "saved" });
    expect(d.save).toHaveBeenCalledWith("Inkwarden-2025-07-04.zip", Uint8Array.of(1));
  });

  it.each([
    ["a cancelled save dialog is no failure", { save: vi.fn(async () => false) }, { status: "cancelled" }],
    [
      "edits that cannot be written stop it before anything is built",
      { flushAll: async () => Promise.reject(new AggregateError([new Error("disk full"), new Error("later")])), build: () => Promise.reject(new Error("must not build")) },
      { status: "failed", message: "The export was not made because your latest edits could not be saved: disk full" },
    ],
    [
      "a flush of several editors tells the first one's failure",
      { flushAll: async () => Promise.reject(new FlushError([new Error("sql: disk I/O error"), new Error("later")])) },
      { status: "failed", message: "The export was not made because your latest edits could not be saved: sql: disk I/O error" },
    ],
    ["a failing build", { build: () => Promise.reject(new Error("blob store gone")) }, { status: "failed", message: "Could not export: blob store gone" }],
    ["a failing save", { save: vi.fn(() => Promise.reject(new Error("permission denied"))) }, { status: "failed", message: "Could not export: permission denied" }],
  ])("%s", async (_, overrides, outcome) => {
    expect(await runExport(deps(overrides as Partial<ExportDeps>))).toEqual(outcome);
  });
});
