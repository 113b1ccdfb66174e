import decodeQR from "qr/decode.js";
import { describe, expect, it } from "vitest";
import { qrModules, qrPath } from "./QrCode";
import { groupSecret, otpauthUri } from "./totp";

describe("the two-factor secret", () => {
  it.each([
    ["JBSWY3DPEHPK3PXP", "JBSW Y3DP EHPK 3PXP"],
    ["jbswy3dpehpk3pxpa", "JBSW Y3DP EHPK 3PXP A"],
    [" JBSW Y3DP\nEHPK 3PXP== ", "JBSW Y3DP EHPK 3PXP"],
    ["ABC", "ABC"],
  ])("%j is shown as %j", (secret, shown) => {
    expect(groupSecret(secret)).toBe(shown);
  });

  it.each([
    [
      "a plain address",
      "JBSWY3DPEHPK3PXP",
      "ann@example.org",
      "otpauth://totp/Inkwarden:ann%40example.org?secret=JBSWY3DPEHPK3PXP&issuer=Inkwarden&algorithm=SHA1&digits=6&period=30",
    ],
    [
      "an address whose characters would break the label or the query",
      "jbsw y3dp ehpk 3pxp",
      " a+b:c&d?@example.org ",
      "otpauth://totp/Inkwarden:a%2Bb%3Ac%26d%3F%40example.org?secret=JBSWY3DPEHPK3PXP&issuer=Inkwarden&algorithm=SHA1&digits=6&period=30",
    ],
  ])("the key URI for %s", (_, secret, account, uri) => {
    expect(otpauthUri(secret, account)).toBe(uri);
  });

  it("the drawn QR code reads back as the key URI", () => {
    const uri = otpauthUri("JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP", "анна.иванова@example.org");
    const modules = qrModules(uri);
    // Paint the path's squares, 4 pixels each, as a camera would see them.
    const scale = 4;
    const side = modules.length * scale;
    const data = new Uint8Array(side * side * 3).fill(255);
    for (const [, x, y] of qrPath(modules).matchAll(/M(\d+) (\d+)h1v1h-1z/g)) {
      for (let dy = 0; dy < scale; dy += 1) {
        for (let dx = 0; dx < scale; dx += 1) {
          const at = ((Number(y) * scale + dy) * side + Number(x) * scale + dx) * 3;
          data.fill(0, at, at + 3);
        }
      }
    }
    expect(decodeQR({ width: side, height: side, data })).toBe(uri);
  });
});
