import { describe, expect, it } from "vitest";
import { type NoNoteSituation, noNoteKind } from "./NoNotePanel";

const empty: NoNoteSituation = { totalNotes: 0, viewIsAll: true, searchBlank: true, dragging: false, signedIn: false, syncing: false };

describe("the pane without a note", () => {
  it.each([
    [{}, "welcome"],
    [{ totalNotes: undefined }, null],
    [{ dragging: true }, "drop"],
    [{ signedIn: true, syncing: true }, "loading"],
    [{ signedIn: true }, "welcome"],
    [{ syncing: true }, "welcome"],
    [{ totalNotes: 3 }, "hint"],
    [{ viewIsAll: false }, "hint"],
    [{ searchBlank: false }, "hint"],
    [{ totalNotes: 3, dragging: true }, "drop"],
  ] as const)("with %j shows %s", (change, kind) => expect(noNoteKind({ ...empty, ...change })).toBe(kind));
});
