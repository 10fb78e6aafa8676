import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { EARLY_ANSWER_KEPT_MS, earlyMessages, openThreadEarly, takeEarlyAnswer } from "./threadOpening";

type Asked = { threadId: string; markRead: boolean; answer: (messages: unknown[]) => void };
let asked: Asked[] = [];

beforeEach(() => {
  asked = [];
  (globalThis as unknown as { window: unknown }).window = {
    __TB_SHELL__: {
      invoke: (_name: string, args: { threadId: string; markRead: boolean }) => new Promise((resolve) => asked.push({ ...args, answer: resolve })),
    },
  };
});

afterEach(() => {
  // Leave nothing pending for the next test.
  openThreadEarly("none", false, 0);
  takeEarlyAnswer("none", 0);
  delete (globalThis as unknown as { window?: unknown }).window;
});

const settle = () => new Promise((r) => setTimeout(r, 0));

describe("a thread asked for before its reader is drawn", () => {
  test("is asked once, and its messages are there once answered, taken once", async () => {
    const first = openThreadEarly("t1", true, 0);
    expect(openThreadEarly("t1", true, 10)).toBe(first);
    expect(asked.map((a) => [a.threadId, a.markRead])).toEqual([["t1", true]]);
    expect(earlyMessages("t1", 20)).toBeUndefined();
    const messages = [{ id: "m1" }];
    asked[0].answer(messages);
    await settle();
    expect(earlyMessages("t1", 30)).toBe(messages);
    expect(earlyMessages("t2", 30)).toBeUndefined();
    expect(takeEarlyAnswer("t1", 40)).toBe(first);
    expect(takeEarlyAnswer("t1", 50)).toBeUndefined();
    expect(earlyMessages("t1", 50)).toBeUndefined();
  });

  test("another thread chosen drops the first; a late answer is not used", async () => {
    openThreadEarly("t1", false, 0);
    openThreadEarly("t2", false, 5);
    asked[0].answer([{ id: "old" }]);
    await settle();
    expect(takeEarlyAnswer("t1", 10)).toBeUndefined();
    expect(earlyMessages("t2", 10)).toBeUndefined();

    asked[1].answer([{ id: "m2" }]);
    await settle();
    expect(earlyMessages("t2", 5 + EARLY_ANSWER_KEPT_MS)).toEqual([{ id: "m2" }]);
    // Kept too long (its reader was covered): the reader asks anew.
    expect(earlyMessages("t2", 6 + EARLY_ANSWER_KEPT_MS)).toBeUndefined();
    expect(takeEarlyAnswer("t2", 6 + EARLY_ANSWER_KEPT_MS)).toBeUndefined();
    openThreadEarly("t2", false, 7 + EARLY_ANSWER_KEPT_MS);
    expect(asked.map((a) => a.threadId)).toEqual(["t1", "t2", "t2"]);
  });
});
