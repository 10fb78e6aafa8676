import { describe, expect, it } from "vitest";
import { applyLocalLabels, deriveThread, listedAttachments, readerEffect, summaryWanted, type ThreadMessage } from "./threadState";

const msg = (id: string, labels: string, body = "", extra: Partial<ThreadMessage> = {}): ThreadMessage => ({
  id,
  labels,
  is_unread: labels.split(",").includes("UNREAD"),
  body_text: body,
  body_html: "",
  snippet: "",
  attachments: [],
  ...extra,
});

const ids = (ms: { id: string }[]) => ms.map((m) => m.id);

describe("deriveThread", () => {
  it.each([
    ["ordinary thread", [msg("1", "INBOX"), msg("2", "INBOX,STARRED")], ["1", "2"], [], { starred: true, inInbox: true, allInTrash: false }],
    ["one trashed message among others is hidden", [msg("1", "TRASH"), msg("2", "INBOX")], ["2"], [], { starred: false, inInbox: true, allInTrash: false }],
    ["a thread wholly in the trash shows whole", [msg("1", "TRASH"), msg("2", "TRASH,STARRED")], ["1", "2"], [], { starred: true, inInbox: false, allInTrash: true }],
    ["drafts are not shown, trashed drafts are not drafts", [msg("1", "INBOX"), msg("2", "DRAFT"), msg("3", "DRAFT,TRASH")], ["1"], ["2"], { starred: false, inInbox: true, allInTrash: false }],
    ["only drafts", [msg("d", "DRAFT")], [], ["d"], { starred: false, inInbox: false, allInTrash: false }],
  ])("%s", (_n, messages, shown, drafts, flags) => {
    const t = deriveThread(messages);
    expect(ids(t.shown)).toEqual(shown);
    expect(ids(t.drafts)).toEqual(drafts);
    expect(t.lastShown?.id ?? null).toBe(shown.at(-1) ?? null);
    expect({ starred: t.starred, inInbox: t.inInbox, allInTrash: t.allInTrash }).toEqual(flags);
  });
});

describe("applyLocalLabels", () => {
  const thread = [msg("1", "INBOX,UNREAD"), msg("2", "INBOX,UNREAD,STARRED"), msg("3", "DRAFT")];
  it.each([
    ["done", ["", "STARRED", "DRAFT"]],
    ["archive", ["UNREAD", "UNREAD,STARRED", "DRAFT"]],
    ["trash", ["UNREAD,TRASH", "UNREAD,STARRED,TRASH", "DRAFT,TRASH"]],
    ["read", ["INBOX", "INBOX,STARRED", "DRAFT"]],
    ["unstar", ["INBOX,UNREAD", "INBOX,UNREAD", "DRAFT"]],
    // only the last shown message (not the draft after it)
    ["star", ["INBOX,UNREAD", "INBOX,UNREAD,STARRED", "DRAFT"]],
  ] as const)("%s", (action, labels) => {
    const out = applyLocalLabels(thread, action);
    expect(out.map((m) => m.labels)).toEqual(labels);
    expect(out.map((m) => m.is_unread)).toEqual(labels.map((l) => l.split(",").includes("UNREAD")));
  });

  it("unread marks the last shown message only; inbox and untrash reach every message", () => {
    const read = [msg("1", "TRASH"), msg("2", "TRASH")];
    expect(applyLocalLabels(read, "unread").map((m) => m.labels)).toEqual(["TRASH", "TRASH,UNREAD"]);
    expect(applyLocalLabels(read, "untrash").map((m) => m.labels)).toEqual(["", ""]);
    expect(applyLocalLabels(read, "inbox").map((m) => m.labels)).toEqual(["TRASH,INBOX", "TRASH,INBOX"]);
  });
});

describe("listedAttachments", () => {
  const att = (filename: string, mime_type: string, content_id: string | null = null) => ({ filename, mime_type, content_id });
  it("drops invitations and the pictures the HTML shows by cid, keeps an unreferenced one", () => {
    const m = {
      body_html: `<img src="cid:logo%40x">`,
      attachments: [att("logo.png", "image/png", "logo@x"), att("pic.png", "image/png", "other"), att("kvietimas.ics", "application/octet-stream"), att("a.pdf", "application/pdf"), att("x", "TEXT/CALENDAR")],
    };
    expect(listedAttachments(m).map((a) => a.filename)).toEqual(["pic.png", "a.pdf"]);
    expect(listedAttachments({ ...m, body_html: "" }).map((a) => a.filename)).toEqual(["logo.png", "pic.png", "a.pdf"]);
  });
});

describe("summaryWanted", () => {
  const text = (n: number) => "x".repeat(n);
  it.each([
    ["two short messages: cached only", [msg("1", "INBOX", "a"), msg("2", "INBOX", "b")], true, false],
    ["1500 characters is not above the bound", [msg("1", "INBOX", text(700)), msg("2", "INBOX", text(800))], true, false],
    ["1501 characters", [msg("1", "INBOX", text(700)), msg("2", "INBOX", text(801))], true, true],
    ["quoted history does not count", [msg("1", "INBOX", `${text(10)}\n\nOn Mon, 2026 at 10:15 Ona wrote:\n> ${text(3000)}`), msg("2", "INBOX", "b")], true, false],
    ["the snippet stands in for an empty body", [msg("1", "INBOX", "", { snippet: text(1501) })], true, true],
    ["three messages", [msg("1", "INBOX"), msg("2", "INBOX"), msg("3", "INBOX")], true, true],
    ["three, but summaries are off", [msg("1", "INBOX"), msg("2", "INBOX"), msg("3", "INBOX")], false, false],
    ["drafts and trash are not read", [msg("1", "DRAFT", text(2000)), msg("2", "TRASH", text(2000))], true, null],
  ])("%s", (_n, messages, pref, want) => {
    expect(summaryWanted(messages, pref)).toBe(want);
  });
});

describe("readerEffect", () => {
  const inbox = deriveThread([msg("1", "INBOX,STARRED")]);
  const sent = deriveThread([msg("1", "SENT")]);
  const trashed = deriveThread([msg("1", "TRASH")]);
  const drafts = deriveThread([msg("1", "DRAFT")]);
  it.each([
    ["done", inbox, { kind: "action", action: "done" }],
    ["done", sent, { kind: "none" }],
    ["archive", sent, { kind: "none" }],
    ["trash", sent, { kind: "action", action: "trash" }],
    ["trash", trashed, { kind: "action", action: "untrash" }],
    ["star", inbox, { kind: "action", action: "unstar" }],
    ["star", sent, { kind: "action", action: "star" }],
    ["forward", drafts, { kind: "none" }],
    ["forward", sent, { kind: "forward" }],
    ["replyAll", sent, { kind: "reply", all: true }],
    ["unknown", sent, { kind: "none" }],
  ] as const)("%s", (word, t, want) => {
    expect(readerEffect(word, t)).toEqual(want);
  });
});
