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
