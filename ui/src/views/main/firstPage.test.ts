import { afterEach, beforeEach, describe, expect, test } from "vitest";

import { askFirstPage, FIRST_PAGE_KEPT_MS, firstPageValue, startParts, takeFirstPage } from "./firstPage";

type Asked = { name: string; args: unknown; answer: (v: unknown) => void; fail: (e: unknown) => void };
let asked: Asked[] = [];

beforeEach(() => {
  asked = [];
  (globalThis as unknown as { window: unknown }).window = {
    __TB_SHELL__: {
      invoke: (name: string, args: unknown) => new Promise((answer, fail) => asked.push({ name, args, answer, fail })),
    },
  };
});

afterEach(() => {
  takeFirstPage("inbox", "", 0);
  delete (globalThis as unknown as { window?: unknown }).window;
});

const settle = () => new Promise((r) => setTimeout(r, 0));
const counts = { inbox: 3 };
const rows = [{ thread_id: "t1" }];

async function answered(at = 0) {
  const done = askFirstPage(at);
  asked.find((a) => a.name === "counts")!.answer(counts);
  asked.find((a) => a.name === "list_messages")!.answer(rows);
  await done;
}

describe("the inbox's first page asked for as the page starts", () => {
  test("asks for the counts and the inbox without a search, and is there once both are in", async () => {
    const done = askFirstPage(0);
    expect(asked.map((a) => a.name).sort()).toEqual(["counts", "list_messages"]);
    expect(asked.find((a) => a.name === "list_messages")!.args).toMatchObject({ folder: "inbox", search: "" });
    expect(firstPageValue(1)).toBeUndefined();
    asked[0].answer(asked[0].name === "counts" ? counts : rows);
    asked[1].answer(asked[1].name === "counts" ? counts : rows);
    await done;
    expect(firstPageValue(2)).toEqual({ counts, items: rows });
  });

  test.each([
    ["another folder", "sent", "", 10, false],
    ["a search text", "inbox", "ona", 10, false],
    ["kept too long", "inbox", "", FIRST_PAGE_KEPT_MS + 1, false],
    ["the inbox, soon", "inbox", "", 10, true],
  ])("a reload of %s takes it: %s", async (_what, folder, search, at, taken) => {
    await answered();
    const answer = takeFirstPage(folder, search, at);
    expect(answer !== undefined).toBe(taken);
    if (answer) expect(await answer).toEqual([counts, rows]);
    // Once: whatever the reload was, the next one asks anew.
    expect(takeFirstPage("inbox", "", at)).toBeUndefined();
    expect(firstPageValue(at)).toBeUndefined();
  });

  test.each([
    ["read by the window", JSON.stringify({ counts, items: rows }), true],
    ["not valid JSON", "{", false],
    ["without its rows", JSON.stringify({ counts }), false],
  ])("a first page %s: used at once without asking: %s", (_what, text, used) => {
    (window as unknown as { __TB_FIRST_PAGE__?: string }).__TB_FIRST_PAGE__ = text;
    void askFirstPage(0);
    expect(asked.length).toBe(used ? 0 : 2);
    expect(firstPageValue(1)).toEqual(used ? { counts, items: rows } : undefined);
    // Taken once: a later page start (a reload) asks the core.
    expect("__TB_FIRST_PAGE__" in window).toBe(false);
    takeFirstPage("inbox", "", 1);
    void askFirstPage(2);
    expect(asked.length).toBe(used ? 2 : 4);
  });

  test("what the window read besides the list is kept for the first render; a part it could not read is left out", () => {
    const settings = { account_email: "a@pvz.lt" };
    const accounts = { active: "main", accounts: [] };
    (window as unknown as { __TB_FIRST_PAGE__?: string }).__TB_FIRST_PAGE__ = JSON.stringify({
      counts,
      items: rows,
      settings,
      accounts,
      prefs: null,
      projects: "?",
    });
    void askFirstPage(0);
    expect(startParts()).toEqual({ settings, accounts, prefs: null, projects: undefined });
  });

  test("a failed read leaves nothing to take, and the start still goes on", async () => {
    const done = askFirstPage(0);
    asked.find((a) => a.name === "counts")!.fail("DB klaida: užrakinta");
    await done;
    await settle();
    expect(firstPageValue(1)).toBeUndefined();
    expect(takeFirstPage("inbox", "", 1)).toBeUndefined();
  });
});
