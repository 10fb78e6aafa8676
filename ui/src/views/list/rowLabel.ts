import { countText, displayName, formatListDate, type ListItem } from "@/lib";

// What a screen reader says for one row of the list: its parts apart, and
// the states that the page shows only by look (the unread dot, bold text).
export function rowLabel(item: ListItem, outgoing: boolean, now: Date = new Date()): string {
  const parts = [
    outgoing ? `Kam: ${displayName(item.to_addr)}` : displayName(item.from_addr),
    item.subject || "(be temos)",
    formatListDate(item.internal_date, now),
  ];
  if (item.is_unread) parts.push("neskaitytas");
  if (item.is_starred) parts.push("pažymėtas žvaigždute");
  if (item.has_attachments) parts.push("yra priedų");
  if (item.thread_count > 1) parts.push(`${countText(item.thread_count, ["laiškas", "laiškai", "laiškų"])} gijoje`);
  return parts.filter((p) => p !== "").join(", ");
}

// The element id of a row, for the list's focus and the reader's reference.
export function rowId(threadId: string): string {
  return `eilute-${threadId}`;
}
