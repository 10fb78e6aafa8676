// Texts and states of an invitation card, from the invitation record.

export interface InviteTimes {
  start_ms: number;
  end_ms: number;
  all_day: boolean;
}

export interface InviteFlags {
  method: string;
  status: string;
  end_ms: number;
}

export const MONTH_ABBR = ["Sau", "Vas", "Kov", "Bal", "Geg", "Bir", "Lie", "Rgp", "Rgs", "Spl", "Lap", "Grd"];

function capitalise(s: string): string {
  return s ? s[0].toLocaleUpperCase("lt-LT") + s.slice(1) : s;
}

// Formatters are made per call so that they follow the zone of the moment.
function dayText(ms: number): string {
  return capitalise(new Intl.DateTimeFormat("lt-LT", { weekday: "long", month: "long", day: "numeric" }).format(ms));
}

function timeText(ms: number): string {
  return new Intl.DateTimeFormat("lt-LT", { hour: "2-digit", minute: "2-digit" }).format(ms);
}

function sameDay(a: number, b: number): boolean {
  const x = new Date(a);
  const y = new Date(b);
  return x.getFullYear() === y.getFullYear() && x.getMonth() === y.getMonth() && x.getDate() === y.getDate();
}

export function inviteTimeText(v: InviteTimes): string {
  if (v.all_day) {
    // An all-day end is the midnight after the last day.
    const lastDay = v.end_ms - 1;
    return sameDay(v.start_ms, lastDay) ? `${dayText(v.start_ms)} · visą dieną` : `${dayText(v.start_ms)} – ${dayText(lastDay)}`;
  }
  if (sameDay(v.start_ms, v.end_ms)) return `${dayText(v.start_ms)} · ${timeText(v.start_ms)}–${timeText(v.end_ms)}`;
  return `${dayText(v.start_ms)} ${timeText(v.start_ms)} – ${dayText(v.end_ms)} ${timeText(v.end_ms)}`;
}

export function dateTile(startMs: number): { month: string; day: number } {
  const d = new Date(startMs);
  return { month: MONTH_ABBR[d.getMonth()], day: d.getDate() };
}

export function inviteState(v: InviteFlags, now: number): { cancelled: boolean; past: boolean; superseded: boolean } {
  return {
    cancelled: v.method === "CANCEL" || v.status === "cancelled",
    past: v.end_ms < now,
    superseded: v.status === "superseded",
  };
}

// A mailbox with no Google calendar behind it (no Gmail account at all) gets
// the answers only: nothing to add to, and no failure to show.
export function offersCalendar(v: { calendar_email: string }): boolean {
  return v.calendar_email !== "";
}

const CONSOLE_URL = /https:\/\/(?:console\.cloud\.google\.com|console\.developers\.google\.com)(?:[/?#]\S*)?(?=\s|$)/;

// The Google Cloud console address in an error text, if it names one.
export function consoleUrl(error: string): string | null {
  return error.match(CONSOLE_URL)?.[0] ?? null;
}
