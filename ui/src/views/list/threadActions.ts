// The rules of a thread action as the list sees it: whether the thread leaves
// the folder on screen, how the rows and the selection change at once (before
// the core answers), which steps undo it, and what the toast says.

export type ThreadAction = "archive" | "trash" | "untrash" | "done" | "inbox" | "unread" | "read" | "star" | "unstar";

// The fields of a list row that an action looks at or changes.
export interface ActionRow {
  thread_id: string;
  labels: string;
  is_unread: boolean;
  is_starred: boolean;
}

export interface ListSelection<T> {
  items: T[];
  selected: T | null;
  // The row the keys go on from when it differs from the selection (a thread
  // marked unread closes, its row keeps the cursor).
  cursor?: string;
}

function isCategoryFolder(folder: string): boolean {
  return folder.startsWith("cat:");
}

export function leavesFolder(folder: string, action: ThreadAction): boolean {
  if (folder === "inbox" || isCategoryFolder(folder)) return action === "done" || action === "archive" || action === "trash";
  switch (folder) {
    case "unread":
      return action === "done" || action === "archive" || action === "trash" || action === "read";
    case "trash":
      return action === "untrash";
    case "starred":
      return action === "unstar" || action === "trash";
    case "snoozed":
      return action === "inbox" || action === "trash";
    default:
      return action === "trash";
  }
}

export function hasLabel(labels: string, label: string): boolean {
  return labels.split(",").includes(label);
}

// Whether the thread was in the inbox before the action: its row says so,
// or, without a row, the folder on screen is the inbox.
export function wasInInbox(items: ActionRow[], threadId: string, folder: string): boolean {
  const row = items.find((r) => r.thread_id === threadId);
  return row ? hasLabel(row.labels, "INBOX") : folder === "inbox";
}

function inPlace<T extends ActionRow>(row: T, action: ThreadAction): T {
  switch (action) {
    case "star":
      return { ...row, is_starred: true };
    case "unstar":
      return { ...row, is_starred: false };
    case "unread":
      return { ...row, is_unread: true };
    case "read":
      return { ...row, is_unread: false };
    default:
      return row;
  }
}

// The rows and the selection right after the action starts. A custom step
// (snoozing) always takes the thread out of the list.
export function applyThreadAction<T extends ActionRow>(
  state: ListSelection<T>,
  folder: string,
  threadId: string,
  action: ThreadAction,
  custom = false,
): ListSelection<T> {
  const selectedHere = state.selected?.thread_id === threadId;
  if (custom || leavesFolder(folder, action)) {
    const at = state.items.findIndex((r) => r.thread_id === threadId);
    const items = state.items.filter((r) => r.thread_id !== threadId);
    if (!selectedHere) return { items, selected: state.selected };
    const next = at < 0 ? null : (items[at] ?? items[at - 1] ?? null);
    return { items, selected: next };
  }
  const items = state.items.map((r) => (r.thread_id === threadId ? inPlace(r, action) : r));
  if (selectedHere && action === "unread") return { items, selected: null, cursor: threadId };
  return { items, selected: state.selected };
}

// The thread an undo marks unread again: the one the reader advanced to when
// the action took the open thread away, if it was unread and the reader is
// still on it (opening it marked it read; the user never chose to read it).
export function unreadAgainOnUndo<T extends ActionRow>(
  before: ListSelection<T>,
  after: ListSelection<T>,
  selectedNow: string | null,
): string | null {
  const advanced = after.selected;
  if (!advanced || advanced.thread_id === before.selected?.thread_id || advanced.thread_id !== selectedNow) return null;
  const row = before.items.find((r) => r.thread_id === advanced.thread_id);
  return row?.is_unread ? advanced.thread_id : null;
}

export function undoSteps(action: ThreadAction, custom: boolean, inInbox: boolean): ThreadAction[] {
  if (custom) return ["inbox"];
  if (action === "archive" || action === "done") return ["inbox"];
  if (action === "trash") return inInbox ? ["untrash", "inbox"] : ["untrash"];
  return [];
}

export const ACTION_TOAST: Record<ThreadAction, string> = {
  archive: "Suarchyvuota",
  trash: "Perkelta į šiukšlinę",
  untrash: "Atkurta",
  done: "Atlikta – pokalbis uždarytas",
  inbox: "Grąžinta į gautuosius",
  unread: "Pažymėta neperskaityta",
  read: "Pažymėta perskaityta",
  star: "Pažymėta žvaigždute",
  unstar: "Žvaigždutė nuimta",
};

export const GMAIL_LIMIT_TEXT = "Gmail laikinai riboja užklausas – pabandykite po minutės.";
