// Mail: list, counts, threads, actions, drafts, sending, attachments.
import { FIXTURE_NOW, toListItem, type FixtureData } from "../data";
import type { Message } from "../../../src/lib/types";
import type { Handlers } from "./types";

const has = (m: Message, label: string) => m.labels.split(",").includes(label);

function inFolder(data: FixtureData, m: Message, folder: string): boolean {
  if (folder.startsWith("label:")) return has(m, folder.slice(6)) && !has(m, "TRASH");
  if (folder.startsWith("cat:")) return has(m, "INBOX") && m.category === folder.slice(4);
  if (folder.startsWith("project:")) return data.threadProjects[m.thread_id] === Number(folder.slice(8));
  switch (folder) {
    case "unread":
      return m.is_unread && !has(m, "TRASH");
    case "starred":
      return has(m, "STARRED");
    case "sent":
      return has(m, "SENT");
    case "drafts":
      return has(m, "DRAFT") && !has(m, "TRASH");
    case "trash":
      return has(m, "TRASH");
    case "snoozed":
      return has(m, "SNOOZED");
    case "all":
      return !has(m, "TRASH") && !has(m, "SPAM");
    default:
      return has(m, "INBOX");
  }
}

function matches(m: Message, search: string): boolean {
  if (!search) return true;
  const s = search.toLowerCase();
  return [m.subject, m.from_addr, m.to_addr, m.snippet, m.body_text].some((t) => t.toLowerCase().includes(s));
}

export function listThreads(data: FixtureData, folder: string, search: string, before: number | null) {
  const byThread = new Map<string, Message[]>();
  for (const m of data.messages) {
    const list = byThread.get(m.thread_id) ?? [];
    list.push(m);
    byThread.set(m.thread_id, list);
  }
  const rows = [];
  for (const list of byThread.values()) {
    const candidates = list.filter((m) => inFolder(data, m, folder) && matches(m, search.trim()));
    if (candidates.length === 0) continue;
    const newest = candidates.reduce((a, b) => (b.internal_date > a.internal_date ? b : a));
    if (before !== null && newest.internal_date >= before) continue;
    const starred = list.some((m) => has(m, "STARRED"));
    const item = toListItem(newest, list.length, starred);
    item.is_unread = list.some((m) => m.is_unread);
    rows.push(item);
  }
  rows.sort((a, b) => b.internal_date - a.internal_date);
  return rows.slice(0, 100);
}

function setLabel(m: Message, label: string, on: boolean) {
  const labels = m.labels.split(",").filter((l) => l && l !== label);
  if (on) labels.push(label);
  m.labels = labels.join(",");
}

function threadMessages(data: FixtureData, threadId: string): Message[] {
  return data.messages.filter((m) => m.thread_id === threadId);
}

const ACTIONS: Record<string, (m: Message) => void> = {
  archive: (m) => setLabel(m, "INBOX", false),
  done: (m) => {
    setLabel(m, "INBOX", false);
    m.is_unread = false;
    setLabel(m, "UNREAD", false);
  },
  trash: (m) => {
    setLabel(m, "INBOX", false);
    setLabel(m, "TRASH", true);
  },
  untrash: (m) => {
    setLabel(m, "TRASH", false);
    setLabel(m, "INBOX", true);
  },
  inbox: (m) => setLabel(m, "INBOX", true),
  star: (m) => setLabel(m, "STARRED", true),
  unstar: (m) => setLabel(m, "STARRED", false),
  read: (m) => {
    m.is_unread = false;
    setLabel(m, "UNREAD", false);
  },
  unread: (m) => {
    m.is_unread = true;
    setLabel(m, "UNREAD", true);
  },
};

let nextDraft = 1;
let nextScheduled = 100;

export const mailHandlers: Handlers = {
  sync: (_a, { data }) => data.syncResult,
  list_messages: (a, { data }) =>
    listThreads(data, String(a.folder), String(a.search ?? ""), (a.before as number | null) ?? null),
  fill_folder: () => 0,
  counts: (_a, { data }) => {
    const folders: Record<string, number> = {};
    const count = (folder: string, unreadOnly = false) =>
      listThreads(data, folder, "", null).filter((r) => !unreadOnly || r.is_unread).length;
    folders.inbox = count("inbox", true);
    for (const f of ["unread", "starred", "sent", "drafts", "snoozed", "all", "trash"]) folders[f] = count(f);
    folders.scheduled = data.scheduled.length;
    for (const l of data.labels) folders[`label:${l.id}`] = count(`label:${l.id}`);
    for (const p of data.projects) folders[`project:${p.id}`] = count(`project:${p.id}`);
    return { inbox_unread: folders.inbox, scheduled: folders.scheduled, folders };
  },
  labels: (_a, { data }) => data.labels,
  search_remote: (a, { data }) => listThreads(data, "all", String(a.query), null),
  open_thread: (a, { data }) => {
    const list = threadMessages(data, String(a.threadId)).sort((x, y) => x.internal_date - y.internal_date);
    if (a.markRead) for (const m of list) ACTIONS.read(m);
    return list;
  },
  thread_action: (a, { data }) => {
    const act = ACTIONS[String(a.action)];
    if (!act) throw `Nežinomas veiksmas: ${String(a.action)}`;
    for (const m of threadMessages(data, String(a.threadId))) act(m);
    return null;
  },
  snooze_thread: (a, { data }) => {
    for (const m of threadMessages(data, String(a.threadId))) {
      setLabel(m, "INBOX", false);
      setLabel(m, "SNOOZED", true);
    }
    data.scheduled.push({ id: nextScheduled++, kind: "snooze", run_at: Number(a.until), payload: String(a.threadId), label: String(a.label) });
    return null;
  },
  schedule_send: (a, { data }) => {
    const input = a.input as { subject?: string; to?: string };
    const subject = input.subject?.trim() ? input.subject : "(be temos)";
    data.scheduled.push({
      id: nextScheduled++,
      kind: "send",
      run_at: Number(a.runAt),
      payload: JSON.stringify(input),
      label: `${subject} → ${input.to ?? ""}`,
    });
    return null;
  },
  list_scheduled: (_a, { data }) => [...data.scheduled].sort((x, y) => x.run_at - y.run_at),
  cancel_scheduled: (a, { data }) => {
    data.scheduled = data.scheduled.filter((s) => s.id !== a.id);
    return null;
  },
  open_attachment: () => null,
  save_attachment: () => null,
  attachment_data: (a, { data }) => {
    for (const m of data.messages)
      for (const att of m.attachments)
        if (m.id === a.messageId && att.attachment_id === a.attachmentId)
          return att.attachment_id.startsWith("data:") ? att.attachment_id.slice(5) : btoa(att.filename);
    throw "Priedas nerastas";
  },
  open_link: (a) => {
    const url = String(a.url).toLowerCase();
    if (!["http://", "https://", "mailto:"].some((p) => url.startsWith(p))) throw "Nepalaikoma nuoroda";
    return null;
  },
  draft_id: (a, { data }) => {
    const m = data.messages.find((x) => x.id === a.messageId && has(x, "DRAFT"));
    return m ? `draft-${m.id}` : null;
  },
  send_email: () => null,
  save_draft: () => `draft-new-${nextDraft++}`,
  delete_draft: () => null,
  discard_draft: (a, { data }) => {
    data.messages = data.messages.filter((m) => m.id !== a.messageId);
    return null;
  },
  discard_thread_drafts: (a, { data }) => {
    data.messages = data.messages.filter((m) => !(m.thread_id === a.threadId && has(m, "DRAFT")));
    return null;
  },
  list_contacts: (_a, { data }) => data.contacts,
  inline_signature_images: (a) => String(a.html),
};

export { FIXTURE_NOW };
