import { beforeAll, describe, expect, it } from "vitest";
import { consoleUrl, dateTile, inviteState, inviteTimeText } from "./inviteRules";

beforeAll(() => {
  process.env.TZ = "Europe/Vilnius";
});

// Local Vilnius wall-clock time (winter, UTC+2) as milliseconds.
const at = (iso: string) => Date.parse(`${iso}+02:00`);

describe("inviteTimeText", () => {
  it.each([
    ["one-day meeting", { start_ms: at("2026-12-17T10:00:00"), end_ms: at("2026-12-17T11:30:00"), all_day: false }, "Gruodžio 17 d., ketvirtadienis · 10:00–11:30"],
    ["over midnight", { start_ms: at("2026-12-17T22:00:00"), end_ms: at("2026-12-18T01:00:00"), all_day: false }, "Gruodžio 17 d., ketvirtadienis 22:00 – Gruodžio 18 d., penktadienis 01:00"],
    ["all day, one day", { start_ms: at("2026-12-17T00:00:00"), end_ms: at("2026-12-18T00:00:00"), all_day: true }, "Gruodžio 17 d., ketvirtadienis · visą dieną"],
    ["all day, two days, end is the midnight after", { start_ms: at("2026-12-17T00:00:00"), end_ms: at("2026-12-19T00:00:00"), all_day: true }, "Gruodžio 17 d., ketvirtadienis – Gruodžio 18 d., penktadienis"],
  ])("%s", (_n, v, want) => {
    expect(inviteTimeText(v)).toBe(want);
  });

  it("uses the local day, not the UTC day", () => {
    // 00:30 in Vilnius is still the previous day in UTC
    expect(dateTile(at("2026-01-01T00:30:00"))).toEqual({ month: "Sau", day: 1 });
    expect(dateTile(at("2026-08-31T12:00:00"))).toEqual({ month: "Rgp", day: 31 });
  });
});

describe("inviteState", () => {
  const now = at("2026-12-16T12:00:00");
  it.each([
    [{ method: "REQUEST", status: "needsAction", end_ms: now + 1 }, { cancelled: false, past: false, superseded: false }],
    [{ method: "CANCEL", status: "accepted", end_ms: now + 1 }, { cancelled: true, past: false, superseded: false }],
    [{ method: "REQUEST", status: "cancelled", end_ms: now - 1 }, { cancelled: true, past: true, superseded: false }],
    [{ method: "REQUEST", status: "superseded", end_ms: now + 1 }, { cancelled: false, past: false, superseded: true }],
  ])("%o", (v, want) => {
    expect(inviteState(v, now)).toEqual(want);
  });
});

describe("consoleUrl", () => {
  it.each([
    ["Calendar API has not been used. Enable it by visiting https://console.developers.google.com/apis/api/calendar-json.googleapis.com/overview?project=12 then retry.", "https://console.developers.google.com/apis/api/calendar-json.googleapis.com/overview?project=12"],
    ["See https://console.cloud.google.com/apis/library", "https://console.cloud.google.com/apis/library"],
    ["API disabled", null],
    ["Go to https://console.cloud.google.com.evil.example/x", null],
    ["http://console.cloud.google.com/x is not https", null],
  ])("%s", (text, want) => {
    expect(consoleUrl(text)).toBe(want);
  });
});
