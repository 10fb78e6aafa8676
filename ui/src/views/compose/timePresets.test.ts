import { describe, expect, it } from "vitest";
import { calendarStep, dateKey, joinDateTime, monthWeeks, parseLocalDateTime, timePresets } from "./timePresets";

// The tests run in Europe/Vilnius (see vite.config.ts), so these local times
// cross that zone's daylight-saving changes.
const local = (s: string) => new Date(s).getTime();
const table = (now: string) =>
  timePresets(local(now)).map((p) => [p.label, new Date(p.at).toString().slice(4, 24)]);

describe("timePresets", () => {
  it("the zone is Vilnius", () => {
    expect(Intl.DateTimeFormat().resolvedOptions().timeZone).toBe("Europe/Vilnius");
  });

  it.each([
    {
      name: "Wednesday 16:59 offers this evening",
      now: "2026-12-16T16:59:30",
      want: [
        ["Po 1 val.", "Dec 16 2026 17:59:30"],
        ["Po 3 val.", "Dec 16 2026 19:59:30"],
        ["Šįvakar 18:00", "Dec 16 2026 18:00:00"],
        ["Rytoj 8:00", "Dec 17 2026 08:00:00"],
        ["Pirmadienį 8:00", "Dec 21 2026 08:00:00"],
        ["Po savaitės", "Dec 23 2026 08:00:00"],
      ],
    },
    {
      name: "at 17:00 no longer",
      now: "2026-12-16T17:00:00",
      want: [
        ["Po 1 val.", "Dec 16 2026 18:00:00"],
        ["Po 3 val.", "Dec 16 2026 20:00:00"],
        ["Rytoj 8:00", "Dec 17 2026 08:00:00"],
        ["Pirmadienį 8:00", "Dec 21 2026 08:00:00"],
        ["Po savaitės", "Dec 23 2026 08:00:00"],
      ],
    },
    {
      name: "a Monday: next Monday is a week ahead, no separate week preset",
      now: "2026-12-14T09:00:00",
      want: [
        ["Po 1 val.", "Dec 14 2026 10:00:00"],
        ["Po 3 val.", "Dec 14 2026 12:00:00"],
        ["Šįvakar 18:00", "Dec 14 2026 18:00:00"],
        ["Rytoj 8:00", "Dec 15 2026 08:00:00"],
        ["Pirmadienį 8:00", "Dec 21 2026 08:00:00"],
      ],
    },
    {
      name: "a Sunday: Monday is tomorrow and both are listed",
      now: "2026-12-20T20:00:00",
      want: [
        ["Po 1 val.", "Dec 20 2026 21:00:00"],
        ["Po 3 val.", "Dec 20 2026 23:00:00"],
        ["Rytoj 8:00", "Dec 21 2026 08:00:00"],
        ["Pirmadienį 8:00", "Dec 21 2026 08:00:00"],
        ["Po savaitės", "Dec 27 2026 08:00:00"],
      ],
    },
    {
      name: "the Saturday before the last Sunday of March keeps 8:00 after the change",
      now: "2026-03-28T10:00:00",
      want: [
        ["Po 1 val.", "Mar 28 2026 11:00:00"],
        ["Po 3 val.", "Mar 28 2026 13:00:00"],
        ["Šįvakar 18:00", "Mar 28 2026 18:00:00"],
        ["Rytoj 8:00", "Mar 29 2026 08:00:00"],
        ["Pirmadienį 8:00", "Mar 30 2026 08:00:00"],
        ["Po savaitės", "Apr 04 2026 08:00:00"],
      ],
    },
    {
      name: "the night of the October change: an hour later is an hour of real time",
      now: "2026-10-25T02:30:00",
      want: [
        ["Po 1 val.", "Oct 25 2026 03:30:00"],
        ["Po 3 val.", "Oct 25 2026 04:30:00"],
        ["Šįvakar 18:00", "Oct 25 2026 18:00:00"],
        ["Rytoj 8:00", "Oct 26 2026 08:00:00"],
        ["Pirmadienį 8:00", "Oct 26 2026 08:00:00"],
        ["Po savaitės", "Nov 01 2026 08:00:00"],
      ],
    },
  ])("$name", ({ now, want }) => {
    expect(table(now)).toEqual(want);
  });

  it("across the March change the morning is 23 hours after the same time today", () => {
    const now = local("2026-03-28T08:00:00");
    const tomorrow = timePresets(now).find((p) => p.label === "Rytoj 8:00")!;
    expect(tomorrow.at - now).toBe(23 * 3_600_000);
  });
});

describe("parseLocalDateTime", () => {
  it.each([
    ["2026-12-16T18:05", local("2026-12-16T18:05:00")],
    ["2026-02-30T10:00", NaN],
    ["", NaN],
    ["2026-12-16 18:05", NaN],
  ])("%j", (v, want) => expect(parseLocalDateTime(v)).toBe(want));
});

describe("the typed 24-hour date and time", () => {
  it.each([
    ["2026-12-17", "12:30", local("2026-12-17T12:30:00")],
    ["2026-12-17", "00:30", local("2026-12-17T00:30:00")],
    ["2026-12-17", "9:05", local("2026-12-17T09:05:00")],
    ["2026-12-17", "21.45", local("2026-12-17T21:45:00")],
    ["2026-12-17", "24:00", NaN],
    ["2026-12-17", "12:60", NaN],
    ["2026-12-17", "12:30 PM", NaN],
    ["2026-12-17", "", NaN],
    ["17.12.2026", "12:30", NaN],
  ])("%j %j", (date, time, want) => expect(joinDateTime(date, time)).toBe(want));
});

describe("the calendar page and its keys", () => {
  const key = (d: Date | null) => (d ? dateKey(d) : null);
  it.each([
    ["ArrowLeft", "2026-12-01", "2026-11-30"],
    ["ArrowRight", "2026-12-31", "2027-01-01"],
    ["ArrowUp", "2026-12-03", "2026-11-26"],
    ["ArrowDown", "2026-12-28", "2027-01-04"],
    ["PageDown", "2027-01-31", "2027-02-28"],
    ["PageUp", "2026-03-31", "2026-02-28"],
    ["Enter", "2026-12-17", null],
  ])("%s from %s", (k, from, want) => expect(key(calendarStep(new Date(`${from}T12:00:00`), k))).toBe(want));

  it("starts the week on Monday and pads the neighbouring months", () => {
    const weeks = monthWeeks(2026, 11);
    expect(weeks[0].map(key)).toEqual([null, "2026-12-01", "2026-12-02", "2026-12-03", "2026-12-04", "2026-12-05", "2026-12-06"]);
    expect(weeks[weeks.length - 1].map(key)).toEqual(["2026-12-28", "2026-12-29", "2026-12-30", "2026-12-31", null, null, null]);
  });
});
