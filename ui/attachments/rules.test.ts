import { describe, expect, it } from "vitest";
import { mimeForName, referenceText, referencedIds } from "./rules";

const A = "0b9c5f7e-3a41-4d2b-9e0f-6c1d2a3b4c5d";
const B = "1c2d3e4f-5a6b-4c7d-8e9f-0a1b2c3d4e5f";

describe("the MIME type of a file by its name", () => {
  it.each([
    ["photo.png", "image/png"],
    ["IMG_0001.JPG", "image/jpeg"],
    ["scan.jpeg", "image/jpeg"],
    ["a.gif", "image/gif"],
    ["a.webp", "image/webp"],
    ["a.bmp", "image/bmp"],
    ["a.avif", "image/avif"],
    ["report.final.pdf", "application/pdf"],
    ["a.txt", "text/plain"],
    ["README.md", "text/markdown"],
    ["a.csv", "text/csv"],
    ["a.json", "application/json"],
    ["a.zip", "application/zip"],
    ["a.mp3", "audio/mpeg"],
    ["a.m4a", "audio/mp4"],
    ["a.mp4", "video/mp4"],
    ["a.MOV", "video/quicktime"],
    ["Makefile", "application/octet-stream"],
    ["archive.tar.gz", "application/octet-stream"],
    ["photo.heic", "application/octet-stream"],
    ["trailing.", "application/octet-stream"],
    [".png", "image/png"],
    ["constructor", "application/octet-stream"],
    ["a.constructor", "application/octet-stream"],
    ["", "application/octet-stream"],
  ])("%s is %s", (name, mime) => {
    expect(mimeForName(name)).toBe(mime);
  });
});

describe("the text that refers to an attachment", () => {
  it.each([
    ["an image", "beach.png", "image/png", `![beach.png](:/${A})`],
    ["any other file", "report.pdf", "application/pdf", `[report.pdf](:/${A})`],
    ["a file without a name", "", "application/octet-stream", `[file](:/${A})`],
    ["a name with brackets and backslashes", "a [draft] \\ v2].txt", "text/plain", `[a \\[draft\\] \\\\ v2\\].txt](:/${A})`],
  ])("for %s", (_name, name, mime, text) => {
    expect(referenceText(name, A, mime)).toBe(text);
  });
});

describe("the attachments a body refers to", () => {
  it("lists each id once in the order of first appearance, only lower-case ids with hyphens", () => {
    const body = `![x](:/${B}) text [y](:/${A}) again ![z](:/${B}) and :/${A.toUpperCase()} and :/${A.replace(/-/g, "")}`;
    expect(referencedIds(body)).toEqual([B, A]);
  });

  it("finds none in a body without references", () => {
    expect(referencedIds("see https://example.com/:/x")).toEqual([]);
  });
});
