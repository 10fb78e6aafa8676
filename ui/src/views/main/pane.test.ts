import { describe, expect, it } from "vitest";
import type { ListItem } from "@/lib/types";
import { EMPTY_PANE, asking, composing, nextPane, type Pane, type PaneEvent } from "./pane";

const a = { thread_id: "a" } as ListItem;
const b = { thread_id: "b" } as ListItem;
const opening = { draftKey: "new" };

const run = (events: PaneEvent[], from: Pane = EMPTY_PANE) => events.reduce(nextPane, from);

describe("nextPane", () => {
  it.each<[string, PaneEvent[], Pane]>([
    [
      "a row closes the composer",
      [
        { kind: "compose", opening },
        { kind: "choose", item: a },
      ],
      { thread: a, fromAsk: false, cover: null, cursor: "a" },
    ],
    [
      "closing the composer shows the thread under it",
      [{ kind: "choose", item: a }, { kind: "compose", opening }, { kind: "uncover" }],
      { thread: a, fromAsk: false, cover: null, cursor: "a" },
    ],
    [
      "the ask panel replaces the composer",
      [{ kind: "compose", opening }, { kind: "ask" }],
      { thread: null, fromAsk: false, cover: { kind: "ask" }, cursor: null },
    ],
    [
      "a source marks the thread as from the panel",
      [{ kind: "ask" }, { kind: "choose", item: a, fromAsk: true }],
      { thread: a, fromAsk: true, cover: null, cursor: "a" },
    ],
    [
      "a later row clears that mark",
      [
        { kind: "choose", item: a, fromAsk: true },
        { kind: "choose", item: b },
      ],
      { thread: b, fromAsk: false, cover: null, cursor: "b" },
    ],
    [
      "going back to the panel keeps the thread under it",
      [{ kind: "choose", item: a, fromAsk: true }, { kind: "ask" }],
      { thread: a, fromAsk: true, cover: { kind: "ask" }, cursor: "a" },
    ],
    [
      "the list's own selection keeps the composer",
      [
        { kind: "compose", opening },
        { kind: "select", item: b },
      ],
      { thread: b, fromAsk: false, cover: { kind: "compose", opening }, cursor: "b" },
    ],
    [
      "no selection left drops the mark",
      [
        { kind: "choose", item: a, fromAsk: true },
        { kind: "select", item: null },
      ],
      EMPTY_PANE,
    ],
    ["a reset drops thread and composer", [{ kind: "choose", item: a }, { kind: "compose", opening }, { kind: "reset" }], EMPTY_PANE],
    [
      "a reset keeps the conversation open",
      [{ kind: "choose", item: a }, { kind: "ask" }, { kind: "reset" }],
      { thread: null, fromAsk: false, cover: { kind: "ask" }, cursor: null },
    ],
    [
      "a thread marked unread closes and its row keeps the cursor",
      [{ kind: "choose", item: a }, { kind: "select", item: null, cursor: "a" }],
      { thread: null, fromAsk: false, cover: null, cursor: "a" },
    ],
    ["Escape drops the cursor too", [{ kind: "choose", item: a }, { kind: "select", item: null }], EMPTY_PANE],
  ])("%s", (_name, events, want) => {
    expect(run(events)).toEqual(want);
  });

  it("reads the cover", () => {
    const p = run([{ kind: "compose", opening }]);
    expect([composing(p), asking(p)]).toEqual([opening, false]);
    expect([composing(nextPane(p, { kind: "ask" })), asking(nextPane(p, { kind: "ask" }))]).toEqual([null, true]);
  });
});
