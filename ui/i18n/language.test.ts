import { afterEach, describe, expect, it, vi } from "vitest";
import {
  currentLanguage,
  followLanguage,
  onLanguageChange,
  resolveLanguage,
  setLanguage,
} from "./language";

afterEach(() => setLanguage("en"));

describe("resolveLanguage", () => {
  it.each([
    ["en", "ru", ["ru-RU"], "en"],
    ["ru", "en", ["en-US"], "ru"],
    ["system", "en", ["de-DE", "uk-UA"], "ru"],
    ["system", "en", ["RU"], "ru"],
    ["system", "en", ["kk"], "ru"],
    ["system", "en", ["be_BY"], "ru"],
    ["system", "en", ["rus", "ukr-x"], "en"],
    ["system", "ru", ["en-US"], "ru"],
    ["system", "uk_UA.UTF-8", [], "ru"],
    ["system", "BE@latin", [], "ru"],
    ["system", "kk.UTF-8", [], "ru"],
    ["system", "de-DE", [], "en"],
    ["system", "rus", [], "en"],
    ["system", "", [], "en"],
    ["blue", "ru", [], "ru"],
    [undefined, "en", ["ru"], "ru"],
    [null, "de", ["fr"], "en"],
  ])("setting %s, system %s, webview %j gives %s", (setting, system, preferred, expected) => {
    expect(resolveLanguage(setting, system, preferred)).toBe(expected);
  });
});

describe("setLanguage", () => {
  it("tells the listeners of a change once, and of no repeat", () => {
    const heard = vi.fn();
    const stop = onLanguageChange(heard);
    setLanguage("ru");
    setLanguage("ru");
    expect(currentLanguage()).toBe("ru");
    expect(heard.mock.calls).toEqual([["ru"]]);
    stop();
    setLanguage("en");
    expect(heard).toHaveBeenCalledTimes(1);
  });

  it("reaches every listener even when one of them fails", () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const later = vi.fn();
    const stops = [
      onLanguageChange(() => {
        throw new Error("broken screen");
      }),
      onLanguageChange(later),
    ];
    setLanguage("ru");
    expect(later).toHaveBeenCalledWith("ru");
    expect(error).toHaveBeenCalled();
    stops.forEach((stop) => stop());
    error.mockRestore();
  });
});

describe("followLanguage", () => {
  function fakeRoot() {
    const attributes = new Map<string, string>();
    return { attributes, setAttribute: (name: string, value: string) => void attributes.set(name, value) };
  }

  it("sets the root's lang and the host's menu at once and after every change", () => {
    const root = fakeRoot();
    const host = { setMenuLanguage: vi.fn(async () => undefined) };
    const stop = followLanguage({ root, host });
    expect(root.attributes.get("lang")).toBe("en");
    setLanguage("ru");
    expect(root.attributes.get("lang")).toBe("ru");
    setLanguage("en");
    expect(host.setMenuLanguage.mock.calls).toEqual([["en"], ["ru"], ["en"]]);
    stop();
    setLanguage("ru");
    expect(host.setMenuLanguage).toHaveBeenCalledTimes(3);
  });

  it("tells a host followed twice once per change, until both have let go", () => {
    const host = { setMenuLanguage: vi.fn(async () => undefined) };
    const first = followLanguage({ host, root: null });
    const second = followLanguage({ host, root: null });
    setLanguage("ru");
    expect(host.setMenuLanguage.mock.calls).toEqual([["en"], ["ru"]]);
    first();
    first();
    setLanguage("en");
    expect(host.setMenuLanguage).toHaveBeenCalledTimes(3);
    second();
    setLanguage("ru");
    expect(host.setMenuLanguage).toHaveBeenCalledTimes(3);
  });

  it("ignores a host that cannot rebuild its menu, whether it rejects or throws", async () => {
    const unhandled = vi.fn();
    process.on("unhandledRejection", unhandled);
    const root = fakeRoot();
    const stops = [
      followLanguage({ host: { setMenuLanguage: () => Promise.reject(new Error("menu: no display")) }, root }),
      followLanguage({
        host: {
          setMenuLanguage: () => {
            throw new Error("no host");
          },
        },
        root: null,
      }),
    ];
    setLanguage("ru");
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(root.attributes.get("lang")).toBe("ru");
    expect(unhandled).not.toHaveBeenCalled();
    stops.forEach((stop) => stop());
    process.off("unhandledRejection", unhandled);
  });
});
