import { afterEach, describe, expect, it } from "vitest";
import type { TrashEntry } from "../../core/store/notesRepo";
import { setLanguage } from "../i18n";
import { heading, quotedName, searchScope, trashSubline } from "./view";

const DAY = 86_400_000;
const NOW = 1_800_000_000_000;
const entry = (fields: Partial<TrashEntry>): TrashEntry => ({
  type: "note",
  id: "n",
  title: "",
  preview: "",
  trashedAt: NOW,
  expiresAt: NOW + 30 * DAY,
  itemCount: 1,
  restoreParentId: null,
  ...fields,
});

describe("the second line of a trash row", () => {
  it.each([
    [entry({ expiresAt: NOW - 1 }), "Will be deleted at the next cleanup"],
    [entry({ expiresAt: NOW }), "Will be deleted at the next cleanup"],
    [entry({ expiresAt: NOW + DAY }), "Will be deleted within a day"],
    [entry({ expiresAt: NOW + DAY + 1 }), "Will be deleted in 2 days"],
    [entry({ expiresAt: NOW + 30 * DAY }), "Will be deleted in 30 days"],
    [entry({ type: "notebook", itemCount: 4 }), "Notebook · 3 more items"],
    [entry({ type: "notebook", itemCount: 2 }), "Notebook · 1 more item"],
    [entry({ type: "notebook", itemCount: 1 }), "Notebook · empty"],
  ])("reads %#: %s", (row, text) => {
    expect(trashSubline(row, NOW)).toBe(text);
  });
});

describe("the heading and the scope of a search", () => {
  afterEach(() => setLanguage("en"));
  const notebook = { kind: "notebook", id: "nb" } as const;
  const tag = { kind: "tag", id: "t" } as const;

  it.each([
    [{ kind: "all" } as const, "All notes", "Search", "Search"],
    [notebook, "Work", "Search in “Work”", "Search all notes"],
    [tag, "#idea", "Search in #idea", "Search all notes"],
    [{ kind: "trash" } as const, "Trash", "Trash", "Trash"],
  ])("heads %o as %s, searching here and everywhere", (view, listing, here, everywhere) => {
    const name = view.kind === "notebook" ? "Work" : view.kind === "tag" ? "#idea" : null;
    expect(heading(view, name, false, "here")).toBe(listing);
    expect(heading(view, name, true, "here")).toBe(here);
    expect(heading(view, name, true, "everywhere")).toBe(everywhere);
  });

  it("quotes a notebook's name as the language does and a tag's not at all", () => {
    setLanguage("ru");
    expect(quotedName(notebook, "Дом")).toBe("«Дом»");
    expect(heading(notebook, "Дом", true, "here")).toBe("Поиск в «Дом»");
    expect(quotedName(tag, "#дом")).toBe("#дом");
  });

  it("searches the view's notebook or tag only with scope Here", () => {
    expect(searchScope(notebook, "here")).toEqual({ notebookId: "nb" });
    expect(searchScope(tag, "here")).toEqual({ tagId: "t" });
    expect(searchScope(notebook, "everywhere")).toEqual({});
    expect(searchScope({ kind: "all" }, "here")).toEqual({});
  });
});
