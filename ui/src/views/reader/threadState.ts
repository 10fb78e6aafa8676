// What the reader derives from a thread's messages: which show, which are
// drafts, the thread's flags, the label changes an action makes at once,
// the attachments worth listing and whether a summary is worth making.
import type { ThreadAction } from "../list/threadActions";
import { hasLabel } from "../list/threadActions";
import { isCalendarAttachment } from "@/lib";
import { cidReferences, splitQuote } from "./quote";

export interface ThreadAttachment {
  filename: string;
  mime_type: string;
  content_id?: string | null;
}

export interface ThreadMessage {
  id: string;
  labels: string;
  is_unread: boolean;
  body_text: string;
  body_html: string;
  snippet: string;
  attachments: ThreadAttachment[];
}

export interface ThreadView<M> {
  drafts: M[];
  nonDrafts: M[];
  shown: M[];
  lastShown: M | null;
  starred: boolean;
  inInbox: boolean;
  allInTrash: boolean;
}

const labelled = (m: { labels: string }, l: string) => hasLabel(m.labels, l);

export function deriveThread<M extends ThreadMessage>(messages: M[]): ThreadView<M> {
  const drafts = messages.filter((m) => labelled(m, "DRAFT") && !labelled(m, "TRASH"));
  const nonDrafts = messages.filter((m) => !labelled(m, "DRAFT"));
  const everyTrashed = nonDrafts.every((m) => labelled(m, "TRASH"));
  const shown = everyTrashed ? nonDrafts : nonDrafts.filter((m) => !labelled(m, "TRASH"));
  return {
    drafts,
    nonDrafts,
    shown,
    lastShown: shown.length ? shown[shown.length - 1] : null,
    starred: shown.some((m) => labelled(m, "STARRED")),
    inInbox: shown.some((m) => labelled(m, "INBOX")),
    allInTrash: shown.length > 0 && shown.every((m) => labelled(m, "TRASH")),
  };
}

function edit(labels: string, add: string[], remove: string[]): string {
  const out = labels.split(",").filter((l) => l !== "" && !remove.includes(l));
  for (const a of add) if (!out.includes(a)) out.push(a);
  return out.join(",");
}

const CHANGES: Record<ThreadAction, { add: string[]; remove: string[]; lastOnly?: boolean }> = {
  done: { add: [], remove: ["INBOX", "UNREAD"] },
  archive: { add: [], remove: ["INBOX"] },
  inbox: { add: ["INBOX"], remove: [] },
  trash: { add: ["TRASH"], remove: ["INBOX"] },
  untrash: { add: [], remove: ["TRASH"] },
  read: { add: [], remove: ["UNREAD"] },
  unread: { add: ["UNREAD"], remove: [], lastOnly: true },
  star: { add: ["STARRED"], remove: [], lastOnly: true },
  unstar: { add: [], remove: ["STARRED"] },
};

// The messages as they look right after the action starts.
export function applyLocalLabels<M extends ThreadMessage>(messages: M[], action: ThreadAction): M[] {
  const change = CHANGES[action];
  const lastId = change.lastOnly ? deriveThread(messages).lastShown?.id : undefined;
  return messages.map((m) => {
    if (change.lastOnly && m.id !== lastId) return m;
    const labels = edit(m.labels, change.add, change.remove);
    return { ...m, labels, is_unread: hasLabel(labels, "UNREAD") };
  });
}

// Attachments shown as chips: not the invitation, and not the pictures that
// the HTML body shows inline.
export function listedAttachments<A extends ThreadAttachment>(m: { body_html: string; attachments: A[] }): A[] {
  const refs = m.body_html ? cidReferences(m.body_html) : new Set<string>();
  return m.attachments.filter((a) => !isCalendarAttachment(a) && !(a.content_id && refs.has(a.content_id)));
}

export const SUMMARY_MIN_MESSAGES = 3;
export const SUMMARY_MIN_CHARS = 1500;

// null: nothing to summarise; otherwise whether a summary should be made
// (true) or only a cached one asked for (false).
export function summaryWanted(messages: ThreadMessage[], aiThreadSummary: boolean): boolean | null {
  const read = messages.filter((m) => !labelled(m, "DRAFT") && !labelled(m, "TRASH"));
  if (read.length === 0) return null;
  const chars = read.reduce((sum, m) => sum + splitQuote(m.body_text || m.snippet).main.length, 0);
  return aiThreadSummary && (read.length >= SUMMARY_MIN_MESSAGES || chars > SUMMARY_MIN_CHARS);
}

export type ReaderWord = "done" | "archive" | "trash" | "star" | "unread" | "forward" | "reply" | "replyAll" | "snooze";

export type ReaderEffect =
  | { kind: "action"; action: ThreadAction }
  | { kind: "forward" }
  | { kind: "reply"; all: boolean }
  | { kind: "snooze" }
  | { kind: "none" };

// What a keyboard word means for the thread on screen.
export function readerEffect(word: string, t: ThreadView<unknown>): ReaderEffect {
  switch (word) {
    case "done":
    case "archive":
      return t.inInbox ? { kind: "action", action: word } : { kind: "none" };
    case "trash":
      return { kind: "action", action: t.allInTrash ? "untrash" : "trash" };
    case "star":
      return { kind: "action", action: t.starred ? "unstar" : "star" };
    case "unread":
      return { kind: "action", action: "unread" };
    case "forward":
      return t.lastShown ? { kind: "forward" } : { kind: "none" };
    case "reply":
      return { kind: "reply", all: false };
    case "replyAll":
      return { kind: "reply", all: true };
    case "snooze":
      return { kind: "snooze" };
    default:
      return { kind: "none" };
  }
}
