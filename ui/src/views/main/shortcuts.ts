// The window's keyboard shortcuts: the list shown to the user and the rule
// that turns a key press into an action.
import type { ReaderCommand } from "@/lib/readerCmd";

export const SHORTCUT_LIST: ReadonlyArray<{ key: string; action: string }> = [
  { key: "j / ↓", action: "Kitas laiškas" },
  { key: "k / ↑", action: "Ankstesnis laiškas" },
  { key: "r", action: "Atsakyti" },
  { key: "a", action: "Atsakyti visiems" },
  { key: "f", action: "Persiųsti" },
  { key: "d", action: "Atlikta (uždaryti pokalbį)" },
  { key: "e", action: "Archyvuoti" },
  { key: "# / Delete", action: "Ištrinti" },
  { key: "s", action: "Žvaigždutė" },
  { key: "u", action: "Pažymėti neperskaitytu" },
  { key: "b", action: "Atidėti" },
  { key: "c", action: "Naujas laiškas" },
  { key: "/", action: "Paieška (Enter – visame Gmail)" },
  { key: "g", action: "Sinchronizuoti" },
  { key: "Ctrl ,", action: "Nustatymai" },
  { key: "Esc", action: "Uždaryti / atšaukti" },
  { key: "?", action: "Trumpinių sąrašas" },
];

export type KeyAction =
  | { kind: "settings" }
  | { kind: "blur" }
  | { kind: "move"; step: 1 | -1 }
  | { kind: "reader"; word: ReaderCommand }
  | { kind: "compose" }
  | { kind: "search" }
  | { kind: "shortcuts" }
  | { kind: "close" }
  | { kind: "sync" };

export interface KeyInput {
  key: string;
  metaKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
}

export interface KeyContext {
  // The focus is in an input, text area, select or editable element.
  inField: boolean;
  // The composer or the settings are open, or a dialog is on the page.
  blocked: boolean;
  // A popup was open when this Escape went down.
  escapeClosedPopup: boolean;
}

const READER: Record<string, ReaderCommand> = {
  e: "archive",
  d: "done",
  "#": "trash",
  Delete: "trash",
  s: "star",
  u: "unread",
  r: "reply",
  a: "replyAll",
  f: "forward",
  b: "snooze",
};

// null: the key is not the window's (its default action stays).
export function keyAction(e: KeyInput, ctx: KeyContext): KeyAction | null {
  if ((e.metaKey || e.ctrlKey) && e.key === ",") return { kind: "settings" };
  if (ctx.inField) return e.key === "Escape" ? { kind: "blur" } : null;
  if (e.metaKey || e.ctrlKey || e.altKey || ctx.blocked) return null;
  switch (e.key) {
    case "j":
    case "ArrowDown":
      return { kind: "move", step: 1 };
    case "k":
    case "ArrowUp":
      return { kind: "move", step: -1 };
    case "c":
      return { kind: "compose" };
    case "/":
      return { kind: "search" };
    case "?":
      return { kind: "shortcuts" };
    case "g":
      return { kind: "sync" };
    case "Escape":
      return ctx.escapeClosedPopup ? null : { kind: "close" };
  }
  const word = READER[e.key];
  return word ? { kind: "reader", word } : null;
}

// The row to select after j or k: from no selection the first row; never
// past either end.
export function moveIndex(current: number, step: 1 | -1, length: number): number {
  if (length === 0) return -1;
  if (current < 0) return 0;
  return Math.min(length - 1, Math.max(0, current + step));
}
