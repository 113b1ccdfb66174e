import type { EditorState, Transaction } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import { stateFromFixture, stateToFixture } from "./fixture";
import { defaultKeymap, historyKeymap } from "@codemirror/commands";
import { editorSetup, markdownKeys, withoutMenuKeys } from "./setup";

type Command = (target: { state: EditorState; dispatch: (tr: Transaction) => void }) => boolean;
const key = (name: string) => markdownKeys.find((binding) => binding.key === name)!.run as unknown as Command;

function run(command: Command, fixture: string): string {
  let state = stateFromFixture(fixture, editorSetup());
  command({ state, dispatch: (tr) => (state = tr.state) });
  return stateToFixture(state);
}

describe("the Markdown keys of the editor", () => {
  it.each([
    ["- a|", "- a\n- |"],
    ["3. a|", "3. a\n4. |"],
    ["- [x] done|", "- [x] done\n- [ ] |"],
    ["> said|", "> said\n> |"],
    ["- a\n- |", "- a\n|"],
    ["1. a\n2. b\n3. |", "1. a\n2. b\n|"],
  ])("Enter continues %j as %j", (before, after) => expect(run(key("Enter"), before)).toBe(after));

  it.each([
    ["- |", "|"],
    ["> |", "|"],
  ])("Backspace after the marker of %j removes it", (before, after) => expect(run(key("Backspace"), before)).toBe(after));
});

describe("the editor's own keys", () => {
  it("leave Undo and Redo to the menu and keep the other history keys", () => {
    const keys = withoutMenuKeys([...defaultKeymap, ...historyKeymap]).map((b) => b.linux ?? b.key);
    expect(keys).not.toContain("Mod-z");
    expect(keys).not.toContain("Ctrl-Shift-z");
    expect(keys).toEqual(expect.arrayContaining(["Mod-y", "Mod-u", "Mod-a", "Enter"]));
  });
});
