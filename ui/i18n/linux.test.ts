import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { SHORTCUTS, withShortcut } from "./linux";

describe("shortcut hints", () => {
  it("name every accelerator of the host's menu in the form the menu shows it", () => {
    const menu = readFileSync(new URL("../../host/app/menu.cpp", import.meta.url), "utf8");
    const accelerators = Object.fromEntries(
      [...menu.matchAll(/custom\("([a-z-]+)", \d+, "([^"]+)"\)/g)].map(([, id, accelerator]) => {
        const parts = accelerator!.split("+");
        const key = parts.pop()!;
        // GTK writes Shift before Ctrl.
        const shown = [parts.includes("Shift") ? "Shift" : "", "Ctrl", key].filter(Boolean).join("+");
        return [id, shown];
      }),
    );
    expect(Object.keys(accelerators).length).toBeGreaterThan(0);
    expect(SHORTCUTS).toEqual(accelerators);
  });

  it("follow the label in parentheses", () => {
    expect(withShortcut("Search", "find")).toBe("Search (Ctrl+F)");
    expect(withShortcut("Просмотр", "toggle-preview")).toBe("Просмотр (Shift+Ctrl+P)");
  });
});
