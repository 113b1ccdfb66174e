import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { MENU_COMMANDS } from "../shell/commands";
import { MENU_GROUPS, MENU_LABELS, MENU_TITLES } from "./menuLabels";
import { LANGUAGES } from "./types";

const source = readFileSync(new URL("../../host/app/menu.cpp", import.meta.url), "utf8");

function labelTable(name: string): string[] {
  const body = source.match(new RegExp(`constexpr MenuLabels ${name} = \\{([\\s\\S]*?)\\};`))![1]!;
  return [...body.matchAll(/"((?:[^"\\]|\\.)*)",/g)].map(([, text]) => text!);
}

/** The host's menus as its builder lays them out, in one language. */
function hostMenus(labels: string[]) {
  const menus: { title: string; items: { id: string; label: string }[] }[] = [];
  for (const line of source.slice(source.indexOf("MenuModel buildMenu")).split("\n")) {
    const submenu = line.match(/b\.submenu\((?:"([^"]+)"|std::string\(b\.labels\[(\d+)\]\))\)/);
    if (submenu) menus.push({ title: submenu[1] ?? labels[Number(submenu[2])]!, items: [] });
    const custom = line.match(/b\.custom\("([a-z-]+)", (\d+)/);
    if (custom) menus.at(-1)!.items.push({ id: custom[1]!, label: labels[Number(custom[2])]! });
    if (line.startsWith("}")) break;
  }
  return menus.filter((menu) => menu.items.length > 0);
}

describe("the page's copy of the host's menu", () => {
  it.each([
    ["en", "kEnglish"],
    ["ru", "kRussian"],
  ] as const)("holds the host's menus, their order and their labels in %s", (lang, table) => {
    const ours = MENU_GROUPS.map((group) => ({
      title: MENU_TITLES[lang][group.title],
      items: group.commands.map((id) => ({ id, label: MENU_LABELS[lang][id] })),
    }));
    expect(ours).toEqual(hostMenus(labelTable(table)));
  });

  it("names every command the page runs once", () => {
    const listed = MENU_GROUPS.flatMap((group) => group.commands);
    expect([...listed].sort()).toEqual([...MENU_COMMANDS].sort());
    for (const lang of LANGUAGES) expect(Object.keys(MENU_LABELS[lang]).sort()).toEqual([...MENU_COMMANDS].sort());
  });
});
