import { describe, expect, it } from "vitest";
import type { ImportBundle } from "./bundle";
import { emptyBundle } from "./bundle";
import type { ImportResult } from "./importBundle";
import type { ImportDeps } from "./pipeline";
import { ImportSession, resultText } from "./session";

const RESULT: ImportResult = { notes: 1, notebooks: 1, attachments: 0, tags: 0, warnings: [], title: "T" };

function deps(over: Partial<ImportDeps> = {}): ImportDeps {
  return {
    files: {
      pickImport: async () => [{ token: "t", name: "a.md", size: 1 }],
      readImport: async () => new TextEncoder().encode("a"),
    },
    read: async () => emptyBundle(),
    write: async () => RESULT,
    texts: { tooBig: (n) => `big ${n}`, readFailed: (n, m) => `${n}: ${m}`, notebookTitle: (s) => s },
    language: "en",
    sleep: async () => {},
    ...over,
  };
}

describe("the import session", () => {
  it("ignores a second start while one runs, and reports the result once", async () => {
    let release: (b: ImportBundle) => void = () => {};
    const imported: ImportResult[] = [];
    const session = new ImportSession(deps({ read: () => new Promise((r) => (release = r)) }), {
      onImported: (r) => imported.push(r),
      failureText: String,
    });
    const first = session.start("md");
    await session.start("mdzip");
    await new Promise((r) => setTimeout(r, 0));
    expect(session.current.running).toBe("md");
    release(emptyBundle());
    await first;
    expect(session.current).toMatchObject({ running: null, result: RESULT, error: null });
    expect(imported).toEqual([RESULT]);
    session.again();
    expect(session.current.result).toBeNull();
  });

  it("shows an import's own message, and a cancel as nothing at all", async () => {
    const failing = new ImportSession(deps({ files: { pickImport: async () => [{ token: "t", name: "huge.md", size: 3e8 }], readImport: async () => new Uint8Array() } }), {
      onImported: () => {},
      failureText: () => "other",
    });
    await failing.start("md");
    expect(failing.current.error).toBe("big huge.md");

    const session = new ImportSession(
      deps({ read: (_k, _f, _o, signal) => new Promise((_, reject) => signal.addEventListener("abort", () => reject(new DOMException("x", "AbortError")))) }),
      { onImported: () => { throw new Error("not imported"); }, failureText: () => "other" },
    );
    const running = session.start("md");
    await new Promise((r) => setTimeout(r, 0));
    session.cancel();
    await running;
    expect(session.current).toEqual({ running: null, progress: null, error: null, result: null });
  });
});

describe("the result text", () => {
  const body = (p: { notes: number; notebooks: number; resources: number; tags: number; title: string; warn: string }) =>
    `Notes: ${p.notes}|${p.notebooks}|${p.resources}|${p.tags}|${p.title}${p.warn}`;
  const warnings = (p: { count: number; list: string }) => `\n\nWarnings (${p.count}):\n${p.list}`;

  it.each([
    [[], "Notes: 1|1|0|0|T"],
    [["a", "b"], "Notes: 1|1|0|0|T\n\nWarnings (2):\na\nb"],
    [["1", "2", "3", "4", "5", "6"], "Notes: 1|1|0|0|T\n\nWarnings (6):\n1\n2\n3\n4\n5\n…"],
  ])("with warnings %j", (list, text) => {
    expect(resultText({ ...RESULT, warnings: list }, body, warnings)).toBe(text);
  });
});
