import { afterEach, describe, expect, it } from "vitest";
import { setLanguage } from "./language";
import { msg, shellMsg } from "./messages";

afterEach(() => setLanguage("en"));

describe("msg", () => {
  it.each([
    ["ru", 21, "Удалится через 21 день"],
    ["ru", 12, "Удалится через 12 дней"],
    ["ru", 3, "Удалится через 3 дня"],
    ["en", 21, "Will be deleted in 21 days"],
    ["en", 1, "Will be deleted in 1 day"],
  ] as const)("in %s with count %s reads “%s”", (lang, count, text) => {
    setLanguage(lang);
    expect(msg("trash.expiresIn", { count })).toBe(text);
  });

  it("counts zero when no count is given, and keeps the placeholder", () => {
    setLanguage("ru");
    expect(msg("trash.expiresIn")).toBe("Удалится через {count} дней");
    setLanguage("en");
    expect(msg("trash.expiresIn")).toBe("Will be deleted in {count} days");
  });

  it("fills every placeholder of a plural form", () => {
    setLanguage("en");
    expect(msg("acct.usageBlobs", { count: 2, used: "1 MB", limit: "1 GB", max: "10 MB" })).toBe(
      "Attachments: 1 MB of 1 GB (2 files, up to 10 MB each)",
    );
  });

  it("follows the current language", () => {
    setLanguage("ru");
    expect(msg("common.cancel")).toBe("Отмена");
    setLanguage("en");
    expect(msg("common.cancel")).toBe("Cancel");
  });
});

describe("shellMsg", () => {
  it("shows the Linux wording of a text written for the Mac", () => {
    expect(shellMsg("list.emptyHint")).toBe("Press Ctrl+N to create a note here.");
    setLanguage("ru");
    expect(shellMsg("sync.local")).toBe("Хранится только на этом компьютере");
    expect(shellMsg("acct.enc")).toContain("в системной связке ключей");
  });

  it("fills placeholders and leaves unknown ones", () => {
    setLanguage("ru");
    expect(shellMsg("list.searchIn", { name: "«Работа»" })).toBe("Поиск в «Работа»");
    expect(shellMsg("ed.tooBig", { name: "photo.jpg" })).toBe("Файл «photo.jpg» больше {size}");
  });

  it("shows a key that is not in the catalogue as itself", () => {
    expect(shellMsg("list.nope" as never)).toBe("list.nope");
    expect(msg("nope.nope" as never)).toBe("nope.nope");
  });

  it("refuses an unknown key or parameter name at compile time", () => {
    // Only the typecheck reads this.
    const typeOnly = () => {
      // @ts-expect-error: no such key
      shellMsg("list.nope");
      // @ts-expect-error: the text has no {title}
      shellMsg("list.searchIn", { title: "x" });
      // @ts-expect-error: the text has no placeholders at all
      msg("common.cancel", { count: 1 });
      // @ts-expect-error: a plural entry of the shared catalogue, not the shell one
      shellMsg("trash.expiresIn", { count: 1 });
      msg("acct.usageBlobs", { count: 1, used: "1 B", limit: "2 B", max: "1 B" });
    };
    expect(typeOnly).toBeTypeOf("function");
  });
});
