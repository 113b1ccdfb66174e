// The command palette and note switcher: one field above a list of the
// menu's commands whose labels match and of the notes the search finds.
// Up and Down move through the list, Enter runs or opens, Escape leaves.
import { createPortal } from "preact/compat";
import { useEffect, useId, useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";
import type { NoteSummary } from "../../core/store/types";
import { useApp } from "../app";
import { shellMsg, useLanguage } from "../i18n";
import { SHORTCUTS } from "../i18n/linux";
import { MENU_GROUPS, menuLabel } from "../i18n/menuLabels";
import { Icon, pushLayer } from "../kit";
import type { MenuCommand } from "../shell/commands";
import { matchCommands, rankNotes } from "./match";
import "./palette.css";

/** Undo and Redo act on the field that had the focus, which the palette has taken. */
const LEFT_OUT = new Set<MenuCommand>(["undo", "redo"]);
const NOTE_LIMIT = 20;
const SEARCH_DELAY_MS = 120;

export type PaletteChoice = { kind: "command"; id: MenuCommand } | { kind: "note"; id: string };

export interface CommandPaletteProps {
  /** Commands that would do nothing now (the note's history with no note open). */
  idle?: ReadonlySet<MenuCommand>;
  onChoose: (choice: PaletteChoice) => void;
  onClose: () => void;
}

type Item = { kind: "command"; id: MenuCommand; label: string; hint?: string } | { kind: "note"; id: string; label: string };

export function CommandPalette({ idle, onChoose, onClose }: CommandPaletteProps) {
  const language = useLanguage();
  const { repo } = useApp().services;
  const listId = useId();
  const [root] = useState(() => {
    const element = document.createElement("div");
    element.className = "layer";
    return element;
  });
  const frame = useRef<HTMLDivElement>(null);
  const input = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLUListElement>(null);
  const [query, setQuery] = useState("");
  const [notes, setNotes] = useState<{ query: string; notes: NoteSummary[] }>({ query: "", notes: [] });
  const [active, setActive] = useState(0);
  const latest = useRef({ onClose });
  latest.current = { onClose };

  useLayoutEffect(() => {
    document.body.appendChild(root);
    const remove = pushLayer({
      root,
      frame: frame.current!,
      kind: "dialog",
      requestClose: () => latest.current.onClose(),
      initialFocus: () => input.current,
    });
    return () => {
      remove();
      root.remove();
    };
  }, []);

  // The search answers late and out of order: only the answer to the text as it stands is shown.
  useEffect(() => {
    const asked = query.trim();
    if (asked === "") {
      setNotes({ query: "", notes: [] });
      return;
    }
    let current = true;
    const timer = setTimeout(() => {
      repo.search(asked, NOTE_LIMIT).then(
        (hits) => current && setNotes({ query: asked, notes: rankNotes(hits.map((hit) => hit.note), asked) }),
        () => current && setNotes({ query: asked, notes: [] }),
      );
    }, SEARCH_DELAY_MS);
    return () => {
      current = false;
      clearTimeout(timer);
    };
  }, [query, repo]);

  const commands = useMemo(
    () =>
      MENU_GROUPS.flatMap((group) => group.commands)
        .filter((id) => !LEFT_OUT.has(id) && !idle?.has(id))
        .map((id) => ({ id, label: menuLabel(id) })),
    [language, idle],
  );

  const items: Item[] = useMemo(() => {
    const found: Item[] = matchCommands(commands, query).map((command) => ({
      kind: "command",
      ...command,
      hint: (SHORTCUTS as Partial<Record<MenuCommand, string>>)[command.id],
    }));
    if (notes.query === query.trim()) {
      for (const note of notes.notes) found.push({ kind: "note", id: note.id, label: note.title || shellMsg("list.untitled") });
    }
    return found;
  }, [commands, query, notes, language]);

  const at = Math.min(active, items.length - 1);
  useEffect(() => setActive(0), [query]);
  useLayoutEffect(() => {
    list.current?.querySelector<HTMLElement>('[aria-selected="true"]')?.scrollIntoView({ block: "nearest" });
  }, [at, items]);

  const choose = (item: Item | undefined) => {
    if (!item) return;
    onClose();
    onChoose({ kind: item.kind, id: item.id } as PaletteChoice);
  };

  const onKey = (event: KeyboardEvent) => {
    if (event.isComposing || event.keyCode === 229 || event.ctrlKey || event.altKey || event.metaKey) return;
    const last = items.length - 1;
    let next: number | null = null;
    if (event.key === "ArrowDown") next = at >= last ? 0 : at + 1;
    else if (event.key === "ArrowUp") next = at <= 0 ? last : at - 1;
    else if (event.key === "PageDown") next = Math.min(last, at + 8);
    else if (event.key === "PageUp") next = Math.max(0, at - 8);
    else if (event.key === "Enter") {
      event.preventDefault();
      choose(items[at]);
      return;
    }
    if (next === null || items.length === 0) return;
    event.preventDefault();
    setActive(next);
  };

  const optionId = (index: number) => `${listId}-${index}`;
  const label = shellMsg("palette.placeholder");
  const trimmed = query.trim();
  const searched = notes.query === trimmed;

  return createPortal(
    <div
      class="scrim palette-scrim"
      onPointerDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div ref={frame} class="palette" role="dialog" aria-modal="true" aria-label={label} tabIndex={-1}>
        <div class="palette-field">
          <div class="search-field">
            <Icon name="search" size={16} class="search-icon" />
            <input
              ref={input}
              class="search-input palette-input"
              type="text"
              role="combobox"
              aria-label={label}
              aria-expanded={items.length > 0}
              aria-controls={listId}
              aria-autocomplete="list"
              aria-activedescendant={at >= 0 ? optionId(at) : undefined}
              placeholder={label}
              value={query}
              autoComplete="off"
              spellcheck={false}
              onInput={(event) => setQuery(event.currentTarget.value)}
              onKeyDown={onKey}
            />
          </div>
        </div>
        <ul ref={list} class="palette-list" id={listId} role="listbox" aria-label={label}>
          {items.map((item, index) => (
            <li
              key={`${item.kind}:${item.id}`}
              id={optionId(index)}
              class={`palette-item palette-${item.kind}`}
              role="option"
              aria-selected={index === at}
              onPointerMove={() => index !== at && setActive(index)}
              onClick={() => choose(item)}
            >
              <Icon name={item.kind === "note" ? "allNotes" : "chevronRight"} size={16} class="palette-kind" />
              <span class="palette-label">{item.label}</span>
              {item.kind === "command" && item.hint && <span class="palette-hint">{item.hint}</span>}
            </li>
          ))}
        </ul>
        {items.length === 0 && trimmed !== "" && searched && <p class="palette-empty">{shellMsg("palette.nothing")}</p>}
      </div>
    </div>,
    root,
  );
}
