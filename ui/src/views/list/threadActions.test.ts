import { describe, expect, it } from "vitest";
import { applyThreadAction, leavesFolder, undoSteps, unreadAgainOnUndo, wasInInbox, type ActionRow, type ThreadAction } from "./threadActions";

const row = (id: string, labels = "INBOX", extra: Partial<ActionRow> = {}): ActionRow => ({
  thread_id: id,
  labels,
  is_unread: false,
  is_starred: false,
  ...extra,
});

const ALL: ThreadAction[] = ["archive", "trash", "untrash", "done", "inbox", "unread", "read", "star", "unstar"];

describe("leavesFolder", () => {
  it.each([
    ["inbox", ["done", "archive", "trash"]],
    ["cat:reply", ["done", "archive", "trash"]],
    ["unread", ["done", "archive", "trash", "read"]],
    ["trash", ["untrash"]],
    ["starred", ["unstar", "trash"]],
    ["snoozed", ["inbox", "trash"]],
    ["sent", ["trash"]],
    ["drafts", ["trash"]],
    ["all", ["trash"]],
    ["label:Label_7", ["trash"]],
    ["project:3", ["trash"]],
  ])("%s", (folder, leaving) => {
    expect(ALL.filter((a) => leavesFolder(folder, a))).toEqual(ALL.filter((a) => leaving.includes(a)));
  });
});

describe("applyThreadAction", () => {
  const items = [row("a"), row("b"), row("c")];
  const sel = (id: string | null, list = items) => list.find((r) => r.thread_id === id) ?? null;

  it.each([
    // folder, action, thread, selected before, rows after, selected after
    ["inbox", "archive", "b", "b", ["a", "c"], "c"],
    ["inbox", "archive", "c", "c", ["a", "b"], "b"],
    ["inbox", "archive", "a", "a", ["b", "c"], "b"],
    ["inbox", "trash", "b", "a", ["a", "c"], "a"], // another thread selected: kept
    ["unread", "unread", "b", "b", ["a", "b", "c"], null], // stays, but the reader closes
    ["unread", "read", "b", "b", ["a", "c"], "c"],
    ["starred", "star", "b", "b", ["a", "b", "c"], "b"],
    ["starred", "unstar", "b", "b", ["a", "c"], "c"],
    ["sent", "archive", "b", "b", ["a", "b", "c"], "b"],
    ["sent", "trash", "b", "b", ["a", "c"], "c"],
    ["trash", "untrash", "b", "b", ["a", "c"], "c"],
  ] as const)("%s: %s of %s with %s selected", (folder, action, thread, selected, rows, after) => {
    const r = applyThreadAction({ items, selected: sel(selected) }, folder, thread, action);
    expect(r.items.map((x) => x.thread_id)).toEqual(rows);
    expect(r.selected?.thread_id ?? null).toBe(after);
  });

  it.each([
    // folder, action, thread, selected before, cursor after (undefined: the selection's)
    ["inbox", "unread", "b", "b", "b"], // the reader closes, the row keeps the cursor
    ["inbox", "unread", "b", "a", undefined], // another thread open: it stays open
    ["inbox", "star", "b", "b", undefined],
    ["inbox", "archive", "b", "b", undefined],
  ] as const)("%s: %s of %s with %s selected keeps the cursor on %s", (folder, action, thread, selected, cursor) => {
    expect(applyThreadAction({ items, selected: sel(selected) }, folder, thread, action).cursor).toBe(cursor);
  });

  it("archiving the only row leaves nothing selected", () => {
    const one = [row("a")];
    expect(applyThreadAction({ items: one, selected: one[0] }, "inbox", "a", "archive")).toEqual({ items: [], selected: null });
  });

  it("a custom step always removes the row, in any folder", () => {
    const r = applyThreadAction({ items, selected: items[0] }, "all", "a", "archive", true);
    expect(r.items.map((x) => x.thread_id)).toEqual(["b", "c"]);
    expect(r.selected?.thread_id).toBe("b");
  });

  it.each([
    ["star", { is_starred: true }],
    ["unstar", { is_starred: false }],
    ["unread", { is_unread: true }],
    ["read", { is_unread: false }],
  ] as const)("%s changes the row in place", (action, want) => {
    const start = [row("a", "INBOX", { is_starred: action === "unstar", is_unread: action === "read" })];
    const r = applyThreadAction({ items: start, selected: null }, "all", "a", action);
    expect(r.items[0]).toEqual({ ...start[0], ...want });
    expect(start[0]).not.toEqual(r.items[0]); // the old state is untouched, for the restore
  });

  it("a thread without a row changes nothing and drops the selection only when it was selected", () => {
    const ghost = row("z");
    expect(applyThreadAction({ items, selected: ghost }, "inbox", "z", "archive")).toEqual({ items, selected: null });
  });
});

describe("undo", () => {
  it.each([
    ["archive", false, true, ["inbox"]],
    ["done", false, false, ["inbox"]],
    ["trash", false, true, ["untrash", "inbox"]],
    ["trash", false, false, ["untrash"]],
    ["archive", true, false, ["inbox"]], // snooze
    ["star", false, true, []],
    ["untrash", false, false, []],
  ] as const)("%s (custom %s, in inbox %s)", (action, custom, inInbox, steps) => {
    expect(undoSteps(action, custom, inInbox)).toEqual(steps);
  });

  describe("the thread the reader advanced to", () => {
    const rows = [row("a"), row("b", "INBOX", { is_unread: true }), row("c")];
    const pick = (id: string | null) => rows.find((r) => r.thread_id === id) ?? null;
    it.each([
      // action's thread, selected before, selected at the undo, marked unread again
      ["a", "a", "b", "b"], // archived the open thread, the reader opened the unread next one
      ["b", "b", "c", null], // the next one was read before
      ["a", "a", "c", null], // the user moved on past it
      ["c", "a", "a", null], // another thread was open: nothing advanced
      ["a", null, null, null],
    ] as const)("%s acted on with %s open, %s open at the undo: %s", (thread, selected, now, want) => {
      const before = { items: rows, selected: pick(selected) };
      const after = applyThreadAction(before, "inbox", thread, "archive");
      expect(unreadAgainOnUndo(before, after, now)).toBe(want);
    });
  });

  it("the inbox is read from the row's labels, else from the folder", () => {
    const items = [row("a", "SENT,INBOX"), row("b", "SENT")];
    expect(wasInInbox(items, "a", "sent")).toBe(true);
    expect(wasInInbox(items, "b", "inbox")).toBe(false);
    expect(wasInInbox(items, "x", "inbox")).toBe(true);
    expect(wasInInbox(items, "x", "sent")).toBe(false);
  });
});
