// The note's tags as chips, and a field that adds one by name with up to
// eight existing names offered beneath it.
import { useId, useState } from "preact/hooks";
import { msg, shellMsg } from "../i18n";
import { IconButton } from "../kit";
import { tagSuggestions } from "./tags";

export interface TagsRowProps {
  /** The names shown, in the note's order. */
  names: readonly string[];
  /** Every tag name, in the repository's order. */
  allNames: readonly string[];
  readOnly: boolean;
  /** Answers once the change is stored (or refused). */
  onAdd: (input: string) => Promise<unknown>;
  onRemove: (name: string) => void;
}

export function TagsRow({ names, allNames, readOnly, onAdd, onRemove }: TagsRowProps) {
  const [input, setInput] = useState("");
  const [open, setOpen] = useState(false);
  const [active, setActive] = useState(-1);
  const listId = useId();
  const suggestions = open ? tagSuggestions(allNames, names, input) : [];

  const take = (text: string) => {
    setInput("");
    setActive(-1);
    void onAdd(text);
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.isComposing) return;
    if (event.key === "Enter" || event.key === ",") {
      event.preventDefault();
      take(active >= 0 && suggestions[active] !== undefined ? suggestions[active] : input);
    } else if (event.key === "ArrowDown" && suggestions.length > 0) {
      event.preventDefault();
      setActive((active + 1) % suggestions.length);
    } else if (event.key === "ArrowUp" && suggestions.length > 0) {
      event.preventDefault();
      setActive(active <= 0 ? suggestions.length - 1 : active - 1);
    } else if (event.key === "Escape" && open && suggestions.length > 0) {
      event.preventDefault();
      event.stopPropagation();
      setOpen(false);
    }
  };

  return (
    <div class="ed-tags">
      {names.map((name) => (
        <span class="tag-chip" key={name}>
          <span class="tag-chip-name">{name}</span>
          {!readOnly && (
            <IconButton icon="close" label={msg("tags.remove", { name })} size={24} iconSize={16} class="tag-chip-remove" onClick={() => onRemove(name)} />
          )}
        </span>
      ))}
      {!readOnly && (
        <span class="ed-tag-input-wrap">
          <input
            class="ed-tag-input"
            type="text"
            value={input}
            placeholder={shellMsg("ed.addTag")}
            aria-label={msg("note.addTag")}
            role="combobox"
            aria-expanded={suggestions.length > 0}
            aria-controls={listId}
            aria-autocomplete="list"
            aria-activedescendant={active >= 0 ? `${listId}-${active}` : undefined}
            spellcheck={false}
            autoComplete="off"
            onInput={(event) => {
              setInput(event.currentTarget.value);
              setActive(-1);
              setOpen(true);
            }}
            onFocus={() => setOpen(true)}
            onBlur={() => setOpen(false)}
            onKeyDown={onKeyDown}
          />
          {suggestions.length > 0 && (
            <ul class="ed-tag-suggestions menu" id={listId} role="listbox">
              {suggestions.map((name, index) => (
                <li
                  key={name}
                  id={`${listId}-${index}`}
                  role="option"
                  aria-selected={index === active}
                  class={index === active ? "menu-item active" : "menu-item"}
                  // Pressing a suggestion must not blur the field before the click lands.
                  onMouseDown={(event) => event.preventDefault()}
                  onClick={() => take(name)}
                >
                  {name}
                </li>
              ))}
            </ul>
          )}
        </span>
      )}
    </div>
  );
}
