// The tags row: what a typed name becomes and which existing names are offered.

const MAX_SUGGESTIONS = 8;

export function normaliseTagInput(text: string): string {
  return text.trim().replace(/^#+/, "").replace(/\s+/g, " ").trim();
}

const fold = (name: string) => name.toLowerCase();

export function hasTag(names: readonly string[], name: string): boolean {
  const key = fold(name);
  return names.some((n) => fold(n) === key);
}

/** Names of the note's tags in the order of its ids; ids without a known tag are left out. */
export function noteTagNames(tagIds: readonly string[], tags: readonly { id: string; name: string }[]): string[] {
  const byId = new Map(tags.map((tag) => [tag.id, tag.name]));
  return tagIds.flatMap((id) => {
    const name = byId.get(id);
    return name === undefined ? [] : [name];
  });
}

/** Existing names the note does not carry: those starting with the input, then those containing it. */
export function tagSuggestions(allNames: readonly string[], carried: readonly string[], input: string): string[] {
  const open = allNames.filter((name) => !hasTag(carried, name));
  const typed = fold(normaliseTagInput(input));
  if (typed === "") return open.slice(0, MAX_SUGGESTIONS);
  const starting = open.filter((name) => fold(name).startsWith(typed));
  const containing = open.filter((name) => !fold(name).startsWith(typed) && fold(name).includes(typed));
  return [...starting, ...containing].slice(0, MAX_SUGGESTIONS);
}

/** The note's names with one taken out, compared without regard to case. */
export function withoutTag(names: readonly string[], name: string): string[] {
  const key = fold(name);
  return names.filter((n) => fold(n) !== key);
}
