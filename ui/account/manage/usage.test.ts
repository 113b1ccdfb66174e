import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { AccountDetails } from "../../../core/sync/authClient";
import { setLanguage } from "../../i18n";
import { usageLines } from "./usage";

const account = (usage: Partial<AccountDetails["usage"]>, limits: Partial<AccountDetails["limits"]> = {}): AccountDetails => ({
  email: "ann@example.org",
  totpEnabled: false,
  usage: { traffic: { used: 0, resetAt: Date.UTC(2027, 0, 1) }, devices: 1, blobBytes: 0, blobCount: 0, ...usage },
  limits: { maxTrafficBytesPerMonth: 1024 ** 3, maxBlobBytesTotal: 5 * 1024 ** 3, historyDays: 30, ...limits },
});

// The reset is midnight UTC; a western time zone would move it to the day before.
let zone: string | undefined;
beforeAll(() => {
  zone = process.env.TZ;
  process.env.TZ = "America/New_York";
});
afterAll(() => {
  if (zone === undefined) delete process.env.TZ;
  else process.env.TZ = zone;
});
afterEach(() => setLanguage("en"));

describe("the limits and usage lines", () => {
  it.each([
    [
      "en",
      account({ traffic: { used: 1536, resetAt: Date.UTC(2027, 0, 1) }, devices: 2, blobBytes: 10 * 1024 ** 2, blobCount: 1 }, { historyDays: 1 }),
      [
        "Traffic this month: 1.5 KB of 1 GB, resets on January 1",
        "Devices: 2",
        "Attachments: 10 MB of 5 GB (1 file, up to 10 MB each)",
        "Version history: 1 day",
      ],
    ],
    [
      "en",
      account({ traffic: { used: 512, resetAt: Date.UTC(2026, 1, 1) }, blobBytes: 0, blobCount: 3 }, { historyDays: 90 }),
      [
        "Traffic this month: 512 B of 1 GB, resets on February 1",
        "Devices: 1",
        "Attachments: 0 B of 5 GB (3 files, up to 10 MB each)",
        "Version history: 90 days",
      ],
    ],
    [
      "ru",
      account({ traffic: { used: 1_300_000, resetAt: Date.UTC(2027, 0, 1) }, blobCount: 5 }, { historyDays: 21 }),
      [
        "Трафик за месяц: 1,2 МБ из 1 ГБ, обнулится 1 января",
        "Устройства: 1",
        "Вложения: 0 Б из 5 ГБ (5 файлов, каждый до 10 МБ)",
        "История версий: 21 день",
      ],
    ],
  ] as const)("in %s", (lang, details, lines) => {
    setLanguage(lang);
    expect(usageLines(details)).toEqual(lines);
  });

  it("shows missing or broken numbers from the server as zero rather than NaN", () => {
    const broken = account({ traffic: { used: Number.NaN, resetAt: Date.UTC(2027, 0, 1) }, blobCount: -1 });
    expect(usageLines(broken).join("\n")).not.toMatch(/NaN|-1/);
  });
});
