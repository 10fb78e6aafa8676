// The inbox's counts and first page, read by the desktop window before the
// page loaded, or else asked for as the page's script starts:
// the list's first reload takes this answer, on its way while the window is
// first drawn, instead of asking once the drawing is done; a list drawn
// after the answer is in starts with its rows. Taken once; an answer that
// came too long ago is not used (the reload then asks anew). The window is
// not held back for it: a page that draws nothing until an answer comes can
// stay blank on screen after it has drawn.
import { commandApi } from "@/lib/commandApi";
import { answeredEarly, askEarly, stillFresh, type EarlyAnswer } from "@/lib/earlyAnswer";
import { takePreloaded } from "@/lib/shell";
import type { AccountsInfo, Counts, ListItem, Project, Settings } from "@/lib/types";

export { EARLY_ANSWER_KEPT_MS as FIRST_PAGE_KEPT_MS } from "@/lib/earlyAnswer";

let first: EarlyAnswer<[Counts, ListItem[]]> | null = null;

function fresh(now: number): EarlyAnswer<[Counts, ListItem[]]> | null {
  first = stillFresh(first, now);
  return first;
}

// What the window's first render draws besides the list, read by the
// window with the first page: the settings, the mailboxes, the stored
// preferences and the projects. Each is present only when the window read it.
export interface StartParts {
  settings?: Settings;
  accounts?: AccountsInfo;
  prefs?: unknown;
  projects?: Project[];
}

let parts: StartParts = {};

// Kept for the whole first render (a strict render draws twice).
export function startParts(): StartParts {
  return parts;
}

function preloaded(): [Counts, ListItem[]] | undefined {
  const p = takePreloaded() as
    | {
        counts?: unknown;
        items?: unknown;
        settings?: unknown;
        accounts?: unknown;
        prefs?: unknown;
        projects?: unknown;
      }
    | null
    | undefined;
  if (!p || typeof p.counts !== "object" || p.counts === null || !Array.isArray(p.items)) return undefined;
  const object = (v: unknown) => typeof v === "object" && v !== null && !Array.isArray(v);
  parts = {
    settings: object(p.settings) ? (p.settings as Settings) : undefined,
    accounts: object(p.accounts) && Array.isArray((p.accounts as AccountsInfo).accounts) ? (p.accounts as AccountsInfo) : undefined,
    prefs: "prefs" in p ? p.prefs : undefined,
    projects: Array.isArray(p.projects) ? (p.projects as Project[]) : undefined,
  };
  return [p.counts as Counts, p.items as ListItem[]];
}

// Takes what the window read, or starts both reads; the promise settles
// when both are in, or failed.
export function askFirstPage(now = performance.now()): Promise<void> {
  const ready = preloaded();
  if (ready) {
    first = answeredEarly(ready, now);
    return Promise.resolve();
  }
  const asked = askEarly(Promise.all([commandApi.counts(), commandApi.listMessages("inbox", "")]), now, () => {
    if (first === asked) first = null;
  });
  first = asked;
  return asked.answer.then(
    () => {},
    () => {},
  );
}

// The answer when it is already in, for the window's first state.
export function firstPageValue(now = performance.now()): { counts: Counts; items: ListItem[] } | undefined {
  const v = fresh(now)?.value;
  return v && { counts: v[0], items: v[1] };
}

// The answer for a reload of the inbox without a search text, once.
// Any reload drops it: what a later one reads could have changed meanwhile.
export function takeFirstPage(folder: string, search: string, now = performance.now()): Promise<[Counts, ListItem[]]> | undefined {
  const asked = fresh(now);
  first = null;
  return folder === "inbox" && search === "" ? asked?.answer : undefined;
}
