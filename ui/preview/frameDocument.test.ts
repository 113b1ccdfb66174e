import { describe, expect, it } from "vitest";
import { FRAME_POLICY, frameDocument } from "./frameDocument";

const rootRule = (doc: string) => /<style>:root \{ ([^}]*) \}/.exec(doc)![1];

describe("the preview frame's document", () => {
  it("carries the policy, the language and the fragment", () => {
    const doc = frameDocument("<p>hi</p>", { values: {}, dark: false }, "ru");
    expect(doc).toContain('<html lang="ru">');
    expect(doc).toContain('<meta charset="utf-8">');
    expect(doc).toContain(`<meta http-equiv="Content-Security-Policy" content="${FRAME_POLICY}">`);
    expect(doc).toContain("<body><p>hi</p></body>");
    expect(frameDocument("", { values: {}, dark: false }, "")).toContain('<html lang="en">');
  });

  it("sets only the styling values it was given, and the scheme", () => {
    const doc = frameDocument("", { values: { "--surface": "#1e1e1c", "--text": "", "--font": 'system-ui, "Noto Sans"' }, dark: true }, "en");
    expect(rootRule(doc)).toBe('--surface: #1e1e1c; --font: system-ui, "Noto Sans"; --scheme: dark;');
  });

  it("takes out of a value whatever could end the rule or the style element", () => {
    const doc = frameDocument("", { values: { "--accent": "red; } body { background: url(x) } </style><script>" }, dark: false }, "en");
    expect(rootRule(doc)).toBe("--accent: red  body  background: url(x)  /stylescript; --scheme: light;");
    expect(doc.match(/<\/style>/g)).toHaveLength(1);
  });
});
