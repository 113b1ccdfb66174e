// Checks over every entry of both catalogues, as the page shows them.
import { describe, expect, it } from "vitest";
import { sharedEn } from "./catalog/shared.en";
import { sharedRu } from "./catalog/shared.ru";
import { shellEn } from "./catalog/shell.en";
import { shellRu } from "./catalog/shell.ru";
import { linuxShared, linuxShell } from "./linux";
import { placeholderNames } from "./lookup";
import { sharedCatalogue, shellCatalogue } from "./messages";
import type { Entry, Language } from "./types";

const catalogues = { shared: sharedCatalogue, shell: shellCatalogue } as const;

function forms(entry: Entry): [string, string][] {
  return typeof entry === "string" ? [["text", entry]] : Object.entries(entry).map(([f, t]) => [f, t ?? ""]);
}

/** Every shown text as "catalogue lang key[.form]" with the text. */
function everyText(): [string, string][] {
  const all: [string, string][] = [];
  for (const [name, catalogue] of Object.entries(catalogues)) {
    for (const lang of ["en", "ru"] as Language[]) {
      for (const [key, entry] of Object.entries(catalogue[lang])) {
        for (const [form, text] of forms(entry as Entry)) {
          all.push([`${name} ${lang} ${key}${form === "text" ? "" : `.${form}`}`, text]);
        }
      }
    }
  }
  return all;
}

const sorted = (names: string[]) => [...new Set(names)].sort();

describe.each(Object.entries(catalogues))("the %s catalogue", (_, catalogue) => {
  it("has the same keys in both languages", () => {
    expect(Object.keys(catalogue.ru).sort()).toEqual(Object.keys(catalogue.en).sort());
  });

  it("has the same placeholders in every form of an entry in both languages", () => {
    const mismatched: string[] = [];
    for (const [key, enEntry] of Object.entries(catalogue.en) as [string, Entry][]) {
      const ruEntry = (catalogue.ru as Record<string, Entry>)[key]!;
      const expected = sorted(forms(enEntry).flatMap(([, text]) => placeholderNames(text)));
      for (const [lang, entry] of [["en", enEntry], ["ru", ruEntry]] as const) {
        for (const [form, text] of forms(entry)) {
          const found = sorted(placeholderNames(text));
          if (found.join() !== expected.join()) mismatched.push(`${lang} ${key} ${form}: ${found} vs ${expected}`);
        }
      }
    }
    expect(mismatched).toEqual([]);
  });

  it("names every key by an area and a lower camel case name", () => {
    const odd = Object.keys(catalogue.en).filter((key) => !/^[a-z]+\.[a-z0-9][A-Za-z0-9]*$/.test(key));
    expect(odd).toEqual([]);
  });
});

describe("plural entries", () => {
  const plurals = (table: Record<string, Entry>) =>
    Object.entries(table).filter((entry): entry is [string, Exclude<Entry, string>] => typeof entry[1] !== "string");

  it("are the counted texts, with one and other in English and one, few and many in Russian", () => {
    const en = plurals(sharedCatalogue.en);
    const ru = plurals(sharedCatalogue.ru);
    expect(sorted(en.map(([key]) => key))).toEqual([
      "acct.rekeyFailed",
      "acct.unsentBody",
      "acct.usageBlobs",
      "acct.usageHistory",
      "count.chars",
      "count.matchOf",
      "count.matches",
      "count.words",
      "trash.emptyBody",
      "trash.expiresIn",
      "trash.nbSub",
    ]);
    expect(sorted(ru.map(([key]) => key))).toEqual(sorted(en.map(([key]) => key)));
    for (const [key, entry] of en) expect([key, Object.keys(entry).sort()]).toEqual([key, ["one", "other"]]);
    for (const [key, entry] of ru) expect([key, Object.keys(entry).sort()]).toEqual([key, ["few", "many", "one"]]);
  });

  it("never occur in the shell catalogue", () => {
    expect(plurals(shellCatalogue.en)).toEqual([]);
    expect(plurals(shellCatalogue.ru)).toEqual([]);
  });

  it("say how many in every form, as the count itself or as the number written out ({n})", () => {
    const uncounted = [...plurals(sharedCatalogue.en), ...plurals(sharedCatalogue.ru)].flatMap(([key, entry]) =>
      Object.values(entry).some((text) => !text?.includes("{count}") && !text?.includes("{n}")) ? [key] : [],
    );
    expect(uncounted).toEqual([]);
  });
});

describe("shown texts", () => {
  it("speak of no Mac: no Mac glyphs, Mac, macOS, Keychain or Finder", () => {
    const macish = everyText().filter(([, text]) => /[⌘⇧⌥]|\bMac\b|macOS|Keychain|Finder/.test(text));
    expect(macish.map(([where]) => where)).toEqual([]);
  });

  it("quote names with “ ” in English and « » in Russian", () => {
    const wrong = everyText().filter(([where, text]) =>
      where.split(" ")[1] === "en" ? /[«»]/.test(text) : /[“”"]/.test(text),
    );
    expect(wrong.map(([where]) => where)).toEqual([]);
  });

  it("have no empty entry and no stray white space at the ends", () => {
    const untidy = everyText().filter(
      ([where, text]) => text === "" || (text !== text.trim() && !/groupsJoin|ie\.warnings/.test(where)),
    );
    expect(untidy.map(([where]) => where)).toEqual([]);
  });

  it("write the ellipsis as one character", () => {
    expect(everyText().filter(([, text]) => text.includes("...")).map(([where]) => where)).toEqual([]);
  });
});

describe("the Linux wording", () => {
  const originals = {
    shared: { en: sharedEn, ru: sharedRu },
    shell: { en: shellEn, ru: shellRu },
  } as const;
  const changes = { shared: linuxShared, shell: linuxShell } as const;

  it.each(["shared", "shell"] as const)("in the %s catalogue replaces texts as written, keeping their placeholders", (name) => {
    for (const lang of ["en", "ru"] as const) {
      const table = originals[name][lang] as Record<string, Entry>;
      for (const [key, change] of Object.entries(changes[name][lang])) {
        expect(change!.mac, `${lang} ${key}`).toEqual(table[key]);
        expect(change!.linux, `${lang} ${key}`).not.toEqual(change!.mac);
        expect((catalogues[name][lang] as Record<string, Entry>)[key]).toEqual(change!.linux);
        const names = (entry: Entry) => sorted(forms(entry).flatMap(([, text]) => placeholderNames(text)));
        expect(names(change!.linux), `${lang} ${key}`).toEqual(names(change!.mac));
      }
    }
  });

  it("changes a text in both languages or in neither", () => {
    expect(Object.keys(linuxShell.ru).sort()).toEqual(Object.keys(linuxShell.en).sort());
    expect(Object.keys(linuxShared.ru).sort()).toEqual(Object.keys(linuxShared.en).sort());
  });
});
