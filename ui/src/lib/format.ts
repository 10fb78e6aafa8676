// Dates and sizes as the views write them, for the locale "lt-LT".
import type { Attachment } from "./types";

const LOCALE = "lt-LT";

function sameDay(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

export function formatTime(d: Date): string {
  return d.toLocaleTimeString(LOCALE, { hour: "2-digit", minute: "2-digit" });
}

export function formatListDate(ms: number, now: Date = new Date()): string {
  if (ms === 0) return "";
  const d = new Date(ms);
  if (sameDay(d, now)) return formatTime(d);
  if (d.getFullYear() === now.getFullYear()) return d.toLocaleDateString(LOCALE, { month: "short", day: "numeric" });
  return d.toLocaleDateString(LOCALE);
}

export function formatWhen(ms: number): string {
  return new Date(ms).toLocaleString(LOCALE, { month: "short", day: "numeric", hour: "2-digit", minute: "2-digit" });
}

export function isCalendarAttachment(a: Pick<Attachment, "mime_type" | "filename">): boolean {
  const type = a.mime_type.toLowerCase();
  return type === "text/calendar" || type === "application/ics" || a.filename.toLowerCase().endsWith(".ics");
}
