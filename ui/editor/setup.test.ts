import type { EditorState, Transaction } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import { stateFromFixture, stateToFixture } from "./fixture";
import { editorSetup, markdownKeys } from "./setup";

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
