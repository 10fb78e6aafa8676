// The preset moments of the time picker, on the local calendar.

export interface Preset {
  label: string;
  at: number;
}

const HOUR = 3_600_000;

// `days` calendar days after `now`'s local date, at `hour`:00 local time.
function localAt(now: Date, days: number, hour: number): number {
  const d = new Date(now.getFullYear(), now.getMonth(), now.getDate() + days);
  d.setHours(hour, 0, 0, 0);
  return d.getTime();
}

export function timePresets(nowMs: number): Preset[] {
  const now = new Date(nowMs);
  const out: Preset[] = [
    { label: "Po 1 val.", at: nowMs + HOUR },
    { label: "Po 3 val.", at: nowMs + 3 * HOUR },
  ];
  if (now.getHours() < 17) out.push({ label: "Šįvakar 18:00", at: localAt(now, 0, 18) });
  out.push({ label: "Rytoj 8:00", at: localAt(now, 1, 8) });
  const toMonday = (8 - now.getDay()) % 7 || 7;
  out.push({ label: "Pirmadienį 8:00", at: localAt(now, toMonday, 8) });
  const week = localAt(now, 7, 8);
  if (!out.some((p) => p.at === week)) out.push({ label: "Po savaitės", at: week });
  return out;
}

// A date-and-time field's value ("YYYY-MM-DDTHH:MM") read as local time;
// NaN when it is not one.
export function parseLocalDateTime(value: string): number {
  const m = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})$/.exec(value);
  if (!m) return NaN;
  const [y, mo, d, h, mi] = m.slice(1).map(Number);
  const t = new Date(y, mo - 1, d, h, mi, 0, 0);
  return t.getMonth() === mo - 1 && t.getDate() === d ? t.getTime() : NaN;
}

// A typed 24-hour time ("9:05", "09:05", "21:30") as "HH:MM"; null when it
// is not one. Read the same whatever the locale of the process.
export function parseTime24(value: string): string | null {
  const m = /^\s*(\d{1,2})[:.](\d{2})\s*$/.exec(value);
  if (!m) return null;
  const h = Number(m[1]);
  const mi = Number(m[2]);
  if (h > 23 || mi > 59) return null;
  return `${String(h).padStart(2, "0")}:${m[2]}`;
}

// A date field ("YYYY-MM-DD") and a time field read together as local time;
// NaN when either is not one.
export function joinDateTime(date: string, time: string): number {
  const t = parseTime24(time);
  return t === null ? NaN : parseLocalDateTime(`${date.trim()}T${t}`);
}

// "YYYY-MM-DD" of a local date.
export function dateKey(d: Date): string {
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
}

// The local date a calendar key moves to from `from`; null for other keys.
export function calendarStep(from: Date, key: string): Date | null {
  const y = from.getFullYear();
  const m = from.getMonth();
  const d = from.getDate();
  switch (key) {
    case "ArrowLeft":
      return new Date(y, m, d - 1);
    case "ArrowRight":
      return new Date(y, m, d + 1);
    case "ArrowUp":
      return new Date(y, m, d - 7);
    case "ArrowDown":
      return new Date(y, m, d + 7);
    case "PageUp":
    case "PageDown": {
      const to = m + (key === "PageUp" ? -1 : 1);
      const last = new Date(y, to + 1, 0).getDate();
      return new Date(y, to, Math.min(d, last));
    }
    default:
      return null;
  }
}

// The weeks of `month`'s calendar page, Monday first; null pads the days of
// the neighbouring months.
export function monthWeeks(year: number, month: number): (Date | null)[][] {
  const lead = (new Date(year, month, 1).getDay() + 6) % 7;
  const days = new Date(year, month + 1, 0).getDate();
  const cells: (Date | null)[] = Array.from({ length: lead }, () => null);
  for (let d = 1; d <= days; d++) cells.push(new Date(year, month, d));
  while (cells.length % 7 !== 0) cells.push(null);
  const weeks: (Date | null)[][] = [];
  for (let i = 0; i < cells.length; i += 7) weeks.push(cells.slice(i, i + 7));
  return weeks;
}
