import { describe, expect, test } from "vitest";
import { cutLongText } from "./longText";

describe("a very long plain text", () => {
  test.each<[string, string, boolean, number, string, number]>([
    ["short: whole", "abc\ndef", false, 10, "abc\ndef", 0],
    ["exactly the limit: whole", "abcdefghij", false, 10, "abcdefghij", 0],
    ["asked for whole", "a".repeat(30), true, 10, "a".repeat(30), 0],
    ["a line end near the limit: cut there", "aaaaaaaaa\nbbbbbbbbbb", false, 10, "aaaaaaaaa", 11],
    ["no line end near: cut at the limit", "aaa\nbbbbbbbbbbbbbbbb", false, 10, "aaa\nbbbbbb", 10],
    ["never inside a character", "aaaaaaaaa😀bbbb", false, 10, "aaaaaaaaa", 6],
  ])("%s", (_n, text, whole, limit, shown, hidden) => {
    expect(cutLongText(text, whole, limit)).toEqual({ text: shown, hidden });
  });
});
