// Dates and sizes as the views write them, for the locale "lt-LT".
import type { Attachment } from "./types";

const LOCALE = "lt-LT";

function sameDay(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

// Formatters are made once: a toLocale…String call builds a new one each
// time, which costs more than the rest of a list row's drawing.
const TIME = new Intl.DateTimeFormat(LOCALE, { hour: "2-digit", minute: "2-digit" });
const DAY_THIS_YEAR = new Intl.DateTimeFormat(LOCALE, { month: "short", day: "numeric" });
const DAY = new Intl.DateTimeFormat(LOCALE);
const WHEN = new Intl.DateTimeFormat(LOCALE, { month: "short", day: "numeric", hour: "2-digit", minute: "2-digit" });

export function formatTime(d: Date): string {
  return TIME.format(d);
}

export function formatListDate(ms: number, now: Date = new Date()): string {
  if (ms === 0) return "";
  const d = new Date(ms);
  if (sameDay(d, now)) return formatTime(d);
  if (d.getFullYear() === now.getFullYear()) return DAY_THIS_YEAR.format(d);
  return DAY.format(d);
}

export function formatWhen(ms: number): string {
  return WHEN.format(ms);
}

export function isCalendarAttachment(a: Pick<Attachment, "mime_type" | "filename">): boolean {
  const type = a.mime_type.toLowerCase();
  return type === "text/calendar" || type === "application/ics" || a.filename.toLowerCase().endsWith(".ics");
}
