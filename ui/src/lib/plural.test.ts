import { describe, expect, it } from "vitest";
import { MESSAGE_FORMS, pluralForm } from "./plural";

describe("a count of messages", () => {
  it.each([
    [1, "laiškas"],
    [21, "laiškas"],
    [101, "laiškas"],
    [2, "laiškai"],
    [45, "laiškai"],
    [246, "laiškai"],
    [0, "laiškų"],
    [11, "laiškų"],
    [15, "laiškų"],
    [111, "laiškų"],
    [30, "laiškų"],
  ])("%i takes %s", (n, word) => {
    expect(pluralForm(n, MESSAGE_FORMS)).toBe(word);
  });
});
