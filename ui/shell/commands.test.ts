import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { MENU_COMMANDS, type MenuCommand, commandRuns, helpKind, isMenuCommand } from "./commands";

describe("which menu commands run", () => {
  const running = (situation: { locked: boolean; dialogOpen: boolean }) =>
    MENU_COMMANDS.filter((id) => commandRuns(id, situation));

  it("runs every command in the plain window", () => {
    expect(running({ locked: false, dialogOpen: false })).toEqual([...MENU_COMMANDS]);
  });

  it("runs only closing and quitting while locked, with or without a dialog", () => {
    expect(running({ locked: true, dialogOpen: false })).toEqual(["close-window", "quit"]);
    expect(running({ locked: true, dialogOpen: true })).toEqual(["close-window", "quit"]);
  });

  it("runs locking, sync, undo and redo beside closing and quitting while a dialog is open", () => {
    expect(running({ locked: false, dialogOpen: true }).sort()).toEqual(
      (["close-window", "lock-now", "quit", "redo", "sync", "undo"] satisfies MenuCommand[]).sort(),
    );
  });

  it("handles every custom item of the host's menu", () => {
    const menu = readFileSync(new URL("../../host/app/menu.cpp", import.meta.url), "utf8");
    const ids = [...menu.matchAll(/custom\("([a-z-]+)"/g)].map(([, id]) => id!);
    expect(ids.sort()).toEqual([...MENU_COMMANDS].sort());
  });

  it("knows the host's ids and nothing else", () => {
    expect(isMenuCommand("toggle-preview")).toBe(true);
    expect(isMenuCommand("std-copy")).toBe(false);
    expect(isMenuCommand("")).toBe(false);
  });

  it("takes the help kind from the id", () => {
    expect([helpKind("help-site"), helpKind("help-privacy"), helpKind("help-support"), helpKind("find")]).toEqual([
      "site",
      "privacy",
      "support",
      null,
    ]);
  });
});
