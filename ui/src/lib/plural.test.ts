import { describe, expect, it } from "vitest";
import { MESSAGE_FORMS, countText, pluralForm } from "./plural";

const LETTERS = ["laiškas", "laiškai", "laiškų"] as const;

describe("countText", () => {
  it.each([
    [1, "1 laiškas"],
    [21, "21 laiškas"],
    [101, "101 laiškas"],
    [11, "11 laiškų"],
    [111, "111 laiškų"],
    [2, "2 laiškai"],
    [9, "9 laiškai"],
    [22, "22 laiškai"],
    [12, "12 laiškų"],
    [19, "19 laiškų"],
    [0, "0 laiškų"],
    [10, "10 laiškų"],
    [20, "20 laiškų"],
  ])("%i", (n, want) => {
    expect(countText(n, LETTERS)).toBe(want);
  });
});

describe("the message forms", () => {
  it.each([
    [45, "laiškai"],
    [246, "laiškai"],
    [1, "laiškas"],
    [15, "laiškų"],
  ])("%i takes %s", (n, word) => {
    expect(pluralForm(n, MESSAGE_FORMS)).toBe(word);
  });
});
