import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { blobContent, bodyBytes, deviceName, encodeMeta, unframeResponse } from "./encoding";

const seed = { seed: 20240611 };

describe("the x-iw-meta header text", () => {
  it.each([
    ["é in a URL becomes the six characters \\u00e9", "https://a.test/caf\u00e9", "https://a.test/caf\\u00e9"],
    ["a character above U+FFFF becomes its escaped surrogate pair", "https://a.test/\u{1F600}", "https://a.test/\\ud83d\\ude00"],
    ["the last escaped character U+FFFF uses lower-case hex", "x\uffff", "x\\uffff"],
    ["U+0080 is the first character escaped", "x\u0080", "x\\u0080"],
    ["Cyrillic text is escaped letter by letter", "\u0436\u0401", "\\u0436\\u0401"],
    ["plain ASCII stays as it is", "https://a.test/?q=1&r=~", "https://a.test/?q=1&r=~"],
  ])("%s", (_name, url, expected) => {
    expect(encodeMeta({ method: "GET", url })).toBe(`{"method":"GET","url":"${expected}"}`);
  });

  it("keeps the member order method, url, headers", () => {
    expect(encodeMeta({ method: "PUT", url: "u", headers: { "If-Match": "\u00e9" } })).toBe(
      '{"method":"PUT","url":"u","headers":{"If-Match":"\\u00e9"}}',
    );
  });

  it("is always printable ASCII that parses back to the same description", () => {
    fc.assert(
      fc.property(
        fc.string({ unit: "binary" }),
        fc.dictionary(fc.string({ unit: "binary" }), fc.string({ unit: "binary" })),
        (url, headers) => {
          const text = encodeMeta({ method: "POST", url, headers });
          expect(text).toMatch(/^[\x20-\x7e]*$/);
          expect(JSON.parse(text)).toEqual({ method: "POST", url, headers });
        },
      ),
      seed,
    );
  });
});

describe("request bodies for fetch", () => {
  const bytes = Uint8Array.of(1, 2, 3, 4, 5, 6);
  it.each<[string, Parameters<typeof bodyBytes>[0], number[]]>([
    ["no body is empty", undefined, []],
    ["a null body is empty", null, []],
    ["text is UTF-8", "é€", [0xc3, 0xa9, 0xe2, 0x82, 0xac]],
    ["an ArrayBuffer gives all its bytes", bytes.buffer, [1, 2, 3, 4, 5, 6]],
    ["a view gives only the bytes it covers", new DataView(bytes.buffer, 2, 3), [3, 4, 5]],
    ["a wider typed array gives its raw bytes", new Uint16Array(bytes.buffer, 0, 1), [1, 2]],
  ])("%s", (_name, body, expected) => {
    expect([...bodyBytes(body)]).toEqual(expected);
  });

  it("passes a byte array on as it is", () => {
    const part = bytes.subarray(1, 3);
    expect(bodyBytes(part)).toBe(part);
  });
});

function frame(head: string, body: number[] = []): Uint8Array {
  const json = new TextEncoder().encode(head);
  const out = new Uint8Array(4 + json.length + body.length);
  new DataView(out.buffer).setUint32(0, json.length, false);
  out.set(json, 4);
  out.set(body, 4 + json.length);
  return out;
}

describe("the proxied response frame", () => {
  it("reads a big-endian length longer than 255 bytes and the body after the head", () => {
    const head = JSON.stringify({ status: 201, headers: { etag: "x".repeat(300) } });
    const answer = frame(head, [9, 8, 7]);
    expect(answer[2]).toBeGreaterThan(0); // the length needs the third byte
    const { head: parsed, body } = unframeResponse(answer.buffer as ArrayBuffer);
    expect(parsed).toEqual({ status: 201, headers: { etag: "x".repeat(300) } });
    expect([...body]).toEqual([9, 8, 7]);
  });

  it("reads UTF-8 in the head", () => {
    const { head } = unframeResponse(frame('{"status":200,"headers":{"x-name":"Zürich"}}'));
    expect(head.headers["x-name"]).toBe("Zürich");
  });

  it("answers an empty body when the head ends the frame", () => {
    expect(unframeResponse(frame('{"status":204,"headers":{}}')).body.byteLength).toBe(0);
  });

  it.each([
    ["shorter than the length field", Uint8Array.of(0, 0, 1)],
    ["shorter than the head it announces", frame('{"status":200,"headers":{}}').subarray(0, 10)],
    ["a head that is not JSON", frame("{status}")],
    ["a head without headers", frame('{"status":200}')],
    ["a status that is not an integer", frame('{"status":"200","headers":{}}')],
    ["a head that is not UTF-8", frame("\u0000").map((b, i) => (i === 4 ? 0xff : b))],
  ])("refuses a frame %s", (_name, answer) => {
    expect(() => unframeResponse(answer)).toThrow(/http_request answer/);
  });
});

describe("blob_get answers", () => {
  it.each<[string, number[], number[] | null]>([
    ["the single byte 0 is a missing blob", [0], null],
    ["the single byte 1 is an empty blob", [1], []],
    ["1 and content is the content", [1, 7, 0, 255], [7, 0, 255]],
    ["an empty answer is a missing blob", [], null],
  ])("%s", (_name, answer, expected) => {
    const content = blobContent(Uint8Array.from(answer).buffer);
    expect(content === null ? null : [...content]).toEqual(expected);
  });

  it("answers a view into the answer, not a copy", () => {
    const answer = Uint8Array.of(1, 10, 20).buffer;
    const content = blobContent(answer)!;
    expect(content.buffer).toBe(answer);
    expect(content.byteOffset).toBe(1);
  });
});

describe("the device name", () => {
  it.each([
    ["25 December", new Date(2025, 11, 25, 9, 30), "Linux \u00b7 25.12"],
    ["3 February, at midnight", new Date(2026, 1, 3, 0, 0), "Linux \u00b7 03.02"],
    ["1 January, just before midnight", new Date(2026, 0, 1, 23, 59, 59), "Linux \u00b7 01.01"],
  ])("on %s names the local day and month with two digits each", (_name, date, expected) => {
    expect(deviceName(date)).toBe(expected);
  });
});
