import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { decodeBase64 } from "./base64";

describe("Evernote's Base64", () => {
  it.each([
    ["standard with padding", "QUJD\nRA==", "ABCD"],
    ["URL-safe without padding", "-_-_", "\u00fb\u00ff\u00bf"],
    ["white space anywhere", " Q U\tJ\r\nD ", "ABC"],
    ["anything after the first =", "QUI=garbage!", "AB"],
    ["nothing", "", ""],
  ])("reads %s", (_, text, bytes) => {
    expect(decodeBase64(text)).toEqual(Uint8Array.from(bytes, (c) => c.charCodeAt(0)));
  });

  it.each([["a character outside both alphabets", "QU*D"], ["a single trailing digit", "QUJDR"], ["non-ASCII", "QUJé"]])(
    "refuses %s",
    (_, text) => {
      expect(decodeBase64(text)).toBeNull();
    },
  );

  it("reads back what Node encodes", () => {
    fc.assert(
      fc.property(fc.uint8Array({ maxLength: 300 }), (bytes) => {
        expect(decodeBase64(Buffer.from(bytes).toString("base64").replace(/(.{60})/g, "$1\n"))).toEqual(bytes);
      }),
      { seed: 5 },
    );
  });
});
