import { describe, expect, it } from "vitest";
import { chooseForm, fillPlaceholders, pluralCategory } from "./lookup";

describe("plural choice", () => {
  it.each([
    [1, "one"],
    [21, "one"],
    [101, "one"],
    [2, "few"],
    [3, "few"],
    [24, "few"],
    [0, "many"],
    [5, "many"],
    [11, "many"],
    [12, "many"],
    [14, "many"],
    [111, "many"],
    [112, "many"],
    [-21, "one"],
    [-3, "few"],
    [1.5, "other"],
  ] as const)("in Russian, %s takes the form %s", (count, form) => {
    expect(pluralCategory("ru", count)).toBe(form);
  });

  it.each([
    [1, "one"],
    [-1, "one"],
    [0, "other"],
    [21, "other"],
    [1.5, "other"],
  ] as const)("in English, %s takes the form %s", (count, form) => {
    expect(pluralCategory("en", count)).toBe(form);
  });

  it("falls back to other, then many, then one when the form is missing", () => {
    expect(chooseForm({ one: "1", other: "x" }, "ru", 3)).toBe("x");
    expect(chooseForm({ one: "1", many: "m" }, "ru", 3)).toBe("m");
    expect(chooseForm({ one: "1" }, "ru", 5)).toBe("1");
    expect(chooseForm({ one: "1", few: "f", many: "m" }, "ru", 1.5)).toBe("m");
  });
});

describe("placeholders", () => {
  it.each([
    ["fills every named parameter", "{a} and {b}, {a}", { a: 1, b: "two" }, "1 and two, 1"],
    ["keeps a placeholder that has no parameter", "Search in {name}", { count: 2 }, "Search in {name}"],
    ["fills zero and the empty text", "[{n}][{s}]", { n: 0, s: "" }, "[0][]"],
    ["leaves braces that hold no name", "{} { x } {{a}}", { a: "A", x: "X" }, "{} { x } {A}"],
    ["does not take inherited names for parameters", "{toString}", {}, "{toString}"],
    ["does not fill a value from a parameter", "{a}", { a: "{b}", b: "no" }, "{b}"],
  ])("%s", (_, text, params, expected) => {
    expect(fillPlaceholders(text, params)).toBe(expected);
  });

  it("returns the text untouched without parameters", () => {
    expect(fillPlaceholders("{count} items")).toBe("{count} items");
  });
});
