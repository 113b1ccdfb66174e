// The shapes of catalogue entries, and the types that let a wrong key or a
// wrong parameter name fail the typecheck.

export type Language = "en" | "ru";
export const LANGUAGES: readonly Language[] = ["en", "ru"];

/** The stored language setting; anything else reads as `system`. */
export type LanguageSetting = "system" | Language;

export interface EnglishPlural {
  one: string;
  other: string;
}

export interface RussianPlural {
  one: string;
  few: string;
  many: string;
}

export type PluralForms = Partial<Record<"one" | "few" | "many" | "other", string>>;
export type Entry = string | PluralForms;

/** The Russian table of an English one: same keys, plural where English is. */
export type RussianOf<T> = { readonly [K in keyof T]: T[K] extends string ? string : RussianPlural };
export type SameKeys<T> = { readonly [K in keyof T]: string };

/** The placeholder names of a text: "{a} and {b}" gives "a" | "b". */
export type PlaceholdersOf<S> = S extends `${string}{${infer Name}}${infer Rest}`
  ? (Name extends `${string} ${string}` ? never : Name) | PlaceholdersOf<Rest>
  : never;

type EntryPlaceholders<E> = E extends string ? PlaceholdersOf<E> : "count" | PlaceholdersOf<E[keyof E]>;

export type ParamValue = string | number;

/** Parameters a text accepts; names it does not hold are refused. */
export type ParamsFor<E> = [EntryPlaceholders<E>] extends [never]
  ? Record<string, never>
  : Partial<Record<EntryPlaceholders<E>, ParamValue>>;
