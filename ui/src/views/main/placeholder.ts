import type { ListItem } from "@/lib/types";

// A row made up to open a thread that is not (or not yet) in the list.
export function placeholderItem(p: { thread_id: string; from?: string; subject?: string; date_ms?: number }): ListItem {
  return {
    id: "",
    thread_id: p.thread_id,
    from_addr: p.from ?? "",
    to_addr: "",
    subject: p.subject ?? "",
    snippet: "",
    date: "",
    internal_date: p.date_ms ?? 0,
    is_unread: false,
    is_starred: false,
    has_attachments: false,
    thread_count: 1,
    summary: null,
    category: null,
    labels: "",
  };
}
