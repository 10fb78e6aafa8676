// What the main pane shows. A thread stays chosen underneath while the
// composer or the ask panel covers it, so closing either returns to it.
import type { ListItem } from "@/lib/types";
import type { ComposeOpening } from "@/views/compose";

export type Cover = { kind: "compose"; opening: ComposeOpening } | { kind: "ask" } | null;

export interface Pane {
  thread: ListItem | null;
  /** The thread was opened from an answer of the ask panel. */
  fromAsk: boolean;
  cover: Cover;
  /** The row j and k go on from: the open thread's, or the row acted on when its thread closed. */
  cursor: string | null;
}

export const EMPTY_PANE: Pane = { thread: null, fromAsk: false, cover: null, cursor: null };

export type PaneEvent =
  | { kind: "choose"; item: ListItem; fromAsk?: boolean }
  | { kind: "select"; item: ListItem | null; cursor?: string }
  | { kind: "compose"; opening: ComposeOpening }
  | { kind: "ask" }
  | { kind: "uncover" }
  | { kind: "reset" };

export function nextPane(pane: Pane, event: PaneEvent): Pane {
  switch (event.kind) {
    case "choose":
      // A row, a digest item or an ask source: it replaces whatever covered the pane.
      return { thread: event.item, fromAsk: event.fromAsk ?? false, cover: null, cursor: event.item.thread_id };
    case "select":
      // The list moving the selection after an action or an undo leaves covers alone.
      return { ...pane, thread: event.item, fromAsk: event.item ? pane.fromAsk : false, cursor: event.item?.thread_id ?? event.cursor ?? null };
    case "compose":
      return { ...pane, cover: { kind: "compose", opening: event.opening } };
    case "ask":
      return { ...pane, cover: { kind: "ask" } };
    case "uncover":
      return { ...pane, cover: null };
    case "reset":
      // Another mailbox: its threads and drafts are not this one's; the conversation stays.
      return { thread: null, fromAsk: false, cover: pane.cover?.kind === "ask" ? pane.cover : null, cursor: null };
  }
}

export const composing = (pane: Pane): ComposeOpening | null => (pane.cover?.kind === "compose" ? pane.cover.opening : null);

export const asking = (pane: Pane): boolean => pane.cover?.kind === "ask";
