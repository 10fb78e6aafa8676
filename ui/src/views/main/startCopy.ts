// The window's copy of its start: the markup of the mail window as drawn
// for the inbox's first page, with what it was drawn from. The desktop
// window keeps it and, at a start whose first page, settings, mailboxes,
// preferences and projects are exactly these, on the same day, at the same
// size and in the same scheme, shows it while the script loads; the first
// render then replaces it unchanged. Parts the first render cannot draw yet
// (labels, the status line, the version, toasts) are marked
// `data-start-omit` and left out of the copy.
import type { AccountsInfo, Counts, ListItem, Project, Settings } from "@/lib/types";

export interface StartData {
  counts: Counts;
  items: ListItem[];
  settings: Settings;
  accounts: AccountsInfo;
  prefs: unknown;
  projects: Project[];
}

export interface StartViewRecord {
  data: StartData;
  day: string;
  width: number;
  height: number;
  theme: string;
  dark: boolean;
  markup: string;
}

// A copy larger than this is not kept (the window's start is far smaller).
export const START_MARKUP_MAX = 512 * 1024;

// The local date the list's dates were written for ("2026-12-18").
export function localDay(d: Date): string {
  const two = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
}

// The root's markup without the parts marked as unknown at a first render.
export function startMarkup(root: HTMLElement): string {
  const copy = root.cloneNode(true) as HTMLElement;
  for (const el of copy.querySelectorAll("[data-start-omit]")) el.remove();
  return copy.innerHTML;
}

// The record of the window as it is drawn now, or null when it does not
// show the start as a first render would draw it: a dialog open, the list
// scrolled, or a copy too large.
export function startRecord(data: StartData, theme: string, doc: Document = document): StartViewRecord | null {
  const root = doc.getElementById("root");
  const list = doc.querySelector<HTMLElement>("[data-message-list]");
  if (!root || !list || list.scrollTop !== 0) return null;
  if (doc.querySelector('[role="dialog"], [role="alertdialog"]')) return null;
  const markup = startMarkup(root);
  if (markup.length > START_MARKUP_MAX) return null;
  const view = doc.defaultView!;
  return {
    data,
    day: localDay(new Date()),
    width: view.innerWidth,
    height: view.innerHeight,
    theme,
    dark: doc.documentElement.classList.contains("dark"),
    markup,
  };
}
