import { describe, expect, test } from "vitest";
import { DEFAULT_PREFS, DEFAULT_QUICK_REPLIES } from "./defaults";
import { mergePrefs } from "./merge";

describe("mergePrefs", () => {
  test.each<[string, unknown, Record<string, unknown>]>([
    ["first start: an empty record", {}, {}],
    ["nothing readable", null, {}],
    ["a list instead of a record", [1, 2], {}],
    ["an older record without emojiAuto", { theme: "dark", syncInterval: 60 }, { theme: "dark", syncInterval: 60, emojiAuto: true }],
    ["an empty quickReplies list stays empty", { quickReplies: [] }, { quickReplies: [] }],
    [
      "a stored quickReplies list replaces the built-in one whole",
      { quickReplies: [{ name: "Ačiū", body: "Padėkok" }] },
      { quickReplies: [{ name: "Ačiū", body: "Padėkok" }] },
    ],
    [
      "null counts as the default",
      { calendarAuto: null, reminderMinutes: null, emojiAuto: null, aiTone: null },
      { calendarAuto: true, reminderMinutes: 15, emojiAuto: true, aiTone: "formal" },
    ],
    ["syncInterval 0 and reminders off are kept", { syncInterval: 0, reminderMinutes: -1 }, { syncInterval: 0, reminderMinutes: -1 }],
    ["unknown keys survive", { futureKey: { a: 1 }, other: null }, { futureKey: { a: 1 }, other: null }],
  ])("%s", (_name, stored, expected) => {
    expect(mergePrefs(stored)).toEqual({ ...DEFAULT_PREFS, ...expected });
  });

  test("the defaults hold the five quick replies in order", () => {
    expect(DEFAULT_PREFS.quickReplies.map((q) => q.name)).toEqual([
      "Patvirtink",
      "Mandagiai atsisakyk",
      "Paprašyk daugiau info",
      "Padėkok",
      "Atsakysiu vėliau",
    ]);
    expect(mergePrefs({}).quickReplies).toBe(DEFAULT_QUICK_REPLIES);
  });
});
