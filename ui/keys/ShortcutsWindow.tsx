// The keyboard shortcuts window: the key table, grouped like the menus, in
// the menu's way of writing keys.
import { Dialog } from "../kit";
import { shellMsg, useLanguage } from "../i18n";
import { KEYMAP, chordText } from "./keymap";
import { GROUP_ORDER, groupLabel, keyLabel } from "./labels";
import "./keys.css";

export function ShortcutsWindow({ onClose }: { onClose: () => void }) {
  useLanguage();
  const title = shellMsg("keys.title");
  return (
    <Dialog title={title} wide class="keys-window" onClose={onClose}>
      {/* A tab stop of its own, so that the keys scroll the list. */}
      <div class="keys-scroll" tabIndex={0} role="region" aria-label={title}>
        <div class="keys-groups">
          {GROUP_ORDER.map((group) => {
            const bindings = KEYMAP.filter((binding) => binding.group === group);
            if (bindings.length === 0) return null;
            const label = groupLabel(group);
            return (
              <section class="keys-group" key={group} aria-label={label}>
                <h3 class="keys-group-title">{label}</h3>
                <dl class="keys-list">
                  {bindings.map((binding) => (
                    <div class="keys-row" key={binding.id} data-key={binding.id}>
                      <dt class="keys-action">{keyLabel(binding)}</dt>
                      <dd class="keys-chords">
                        {binding.chords.map((chord) => (
                          <kbd class="keys-chord" key={chordText(chord)}>
                            {chordText(chord)}
                          </kbd>
                        ))}
                      </dd>
                    </div>
                  ))}
                </dl>
              </section>
            );
          })}
        </div>
      </div>
    </Dialog>
  );
}
