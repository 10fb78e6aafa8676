// The list's procedures on the window's list state: thread actions with the
// optimistic step, the restore on failure and the undo; the star; paging
// with the server's older mail; the server search; cancelling a scheduled
// entry.
import { useCallback, useRef } from "react";
import { toast } from "@/components/ui/toaster";
import { commandApi, errorText, isGmailLimit, type ListItem, type Scheduled } from "@/lib";
import type { ComposeOpening } from "@/views/compose/composeInit";
import type { MailList } from "@/views/main/useMailList";
import { failedSendDraft, movedOpening } from "./scheduledRules";
import type { SearchPlace } from "./searchPlace";
import type { StatusLine } from "./searchStatus";
import { ACTION_TOAST, GMAIL_LIMIT_TEXT, applyThreadAction, undoSteps, unreadAgainOnUndo, wasInInbox, type ThreadAction } from "./threadActions";

// A page shorter than this asks the server for older mail first.
export const PAGE_FILL_BELOW = 20;
const UNPAGED_FOLDERS = new Set(["scheduled", "snoozed"]);

// Snoozing runs its own step instead of thread_action, with its own toast.
export interface CustomStep {
  run: () => Promise<unknown>;
  toast: string;
}

export interface Selection {
  selected: ListItem | null;
  // cursor: the row the keys go on from when no thread is left open.
  setSelected: (item: ListItem | null, cursor?: string) => void;
}

export interface ListActions {
  onAction: (threadId: string, action: ThreadAction, custom?: CustomStep) => Promise<boolean>;
  onToggleStar: (item: ListItem) => void;
}

export function useListActions(list: MailList, selection: Selection): ListActions {
  const now = useRef({ list, selection });
  now.current = { list, selection };

  const onAction = useCallback(async (threadId: string, action: ThreadAction, custom?: CustomStep) => {
    const { list: l, selection: sel } = now.current;
    const rowsBefore = l.items;
    const selBefore = sel.selected;
    const inInbox = wasInInbox(rowsBefore, threadId, l.folder);
    const next = applyThreadAction({ items: rowsBefore, selected: selBefore }, l.folder, threadId, action, Boolean(custom));
    l.setItems(() => next.items);
    if (next.selected !== selBefore) sel.setSelected(next.selected, next.cursor);
    try {
      await (custom ? custom.run() : commandApi.threadAction(threadId, action));
    } catch (e) {
      now.current.list.setItems(() => rowsBefore);
      now.current.selection.setSelected(selBefore);
      toast.error(isGmailLimit(e) ? GMAIL_LIMIT_TEXT : errorText(e));
      return false;
    }
    const text = custom?.toast ?? ACTION_TOAST[action];
    const steps = undoSteps(action, Boolean(custom), inInbox);
    if (steps.length > 0) {
      toast.success(text, {
        duration: 6000,
        action: {
          label: "Atšaukti",
          onClick: async () => {
            try {
              for (const step of steps) await commandApi.threadAction(threadId, step);
              const opened = now.current.selection.selected?.thread_id ?? null;
              const unread = unreadAgainOnUndo({ items: rowsBefore, selected: selBefore }, next, opened);
              if (unread) await commandApi.threadAction(unread, "unread");
              await now.current.list.reload();
              if (selBefore?.thread_id === threadId) now.current.selection.setSelected(selBefore);
              toast.success("Atšaukta");
            } catch (e) {
              toast.error(errorText(e));
            }
          },
        },
      });
    } else {
      toast.success(text, { duration: 2500 });
    }
    now.current.list.reloadCounts().catch(() => {});
    return true;
  }, []);

  const onToggleStar = useCallback(async (item: ListItem) => {
    const action: ThreadAction = item.is_starred ? "unstar" : "star";
    const flip = (rows: ListItem[]) => rows.map((r) => (r.thread_id === item.thread_id ? { ...r, is_starred: !r.is_starred } : r));
    now.current.list.setItems(flip);
    try {
      await commandApi.threadAction(item.thread_id, action);
      if (action === "unstar" && now.current.list.folder === "starred") now.current.list.reload().catch(() => {});
    } catch (e) {
      now.current.list.setItems(flip);
      toast.error(errorText(e));
    }
  }, []);

  return { onAction, onToggleStar };
}

// Paging, the server search and the scheduled entries, for the list column.
// `onSearchStatus` writes the server search's own words, which stand only as
// long as that search does (see searchStatus.ts).
export function useListPaging(
  list: MailList,
  signedIn: boolean,
  place: SearchPlace,
  onStatus: (text: string) => void,
  onSearchStatus: (line: StatusLine) => void,
) {
  const now = useRef({ list, signedIn, place, onStatus, onSearchStatus });
  now.current = { list, signedIn, place, onStatus, onSearchStatus };
  const busy = useRef(false);

  const loadMore = useCallback(async () => {
    const { list: l, signedIn: online } = now.current;
    if (busy.current || l.loadingMore || l.noMore || l.items.length === 0 || l.search !== "" || l.remote || UNPAGED_FOLDERS.has(l.folder)) return;
    busy.current = true;
    l.setLoadingMore(true);
    const ticket = l.ticket();
    const folder = l.folder;
    try {
      const bound = l.items[l.items.length - 1].internal_date;
      let rows = await commandApi.listMessages(folder, "", bound);
      let added = 0;
      if (rows.length < PAGE_FILL_BELOW && online) {
        added = await commandApi.fillFolder(folder, bound);
        if (added > 0) rows = await commandApi.listMessages(folder, "", bound);
      }
      const latest = now.current.list;
      if (!latest.current(ticket) || latest.folder !== folder || latest.search !== "") return;
      // The server's older mail arrived above the last row shown (rows of a
      // store from before its paging marks were kept): read the list anew.
      if (added > 0 && rows.length === 0) {
        await latest.reload();
        return;
      }
      if (rows.length === 0) latest.setNoMore(true);
      latest.setItems((prev) => {
        const have = new Set(prev.map((r) => r.thread_id));
        const fresh = rows.filter((r) => !have.has(r.thread_id));
        return fresh.length > 0 ? [...prev, ...fresh] : prev;
      });
    } catch (e) {
      now.current.onStatus(errorText(e));
    } finally {
      busy.current = false;
      now.current.list.setLoadingMore(false);
    }
  }, []);

  const serverSearch = useCallback(async () => {
    const { list: l, signedIn: online, place: words, onSearchStatus: status } = now.current;
    const q = l.search.trim();
    if (!q || !online) return;
    status({ text: words.searching(q), search: { query: q, withResults: false } });
    try {
      const found = await commandApi.searchRemote(q);
      now.current.list.setRemote(found);
      now.current.onSearchStatus({ text: words.found(found.length), search: { query: q, withResults: true } });
    } catch (e) {
      now.current.onSearchStatus({ text: errorText(e), search: { query: q, withResults: false } });
    }
  }, []);

  const cancelScheduled = useCallback(async (id: number) => {
    try {
      await commandApi.cancelScheduled(id);
    } catch (e) {
      toast.error(errorText(e));
      return;
    }
    now.current.list.reload().catch(() => {});
  }, []);

  // A send stopped before its time is not thrown away: its message moves
  // into the drafts first (replacing the draft it was sent from), and only
  // then is the entry removed; where it cannot be saved, the send stays.
  // Where the entry cannot be removed (the loop has begun sending it), the
  // message goes out after all, and the draft saved for it goes again.
  const cancelSend = useCallback(async (entry: Scheduled) => {
    const input = failedSendDraft(entry);
    let draftId: string | null = null;
    try {
      if (input) draftId = await commandApi.saveDraft(input);
    } catch (e) {
      toast.error("Siuntimas neatšauktas: laiško nepavyko perkelti į juodraščius", { description: errorText(e) });
      return;
    }
    try {
      await commandApi.cancelScheduled(entry.id);
      toast.success(input ? "Siuntimas atšauktas; laiškas perkeltas į juodraščius" : "Siuntimas atšauktas");
    } catch (e) {
      if (draftId) await commandApi.deleteDraft(draftId).catch(() => {});
      toast.error(errorText(e));
    }
    now.current.list.reload().catch(() => {});
  }, []);

  // A failed send goes out again at once; a new failure is told and the entry stays.
  const resendScheduled = useCallback(async (id: number) => {
    try {
      await commandApi.resendScheduled(id);
      toast.success("Laiškas išsiųstas");
    } catch (e) {
      toast.error(errorText(e));
    }
    now.current.list.reload().catch(() => {});
  }, []);

  // A failed send opened as a draft moves into one: saved as a draft, its
  // entry removed. Where the draft cannot be saved now, the entry stays until
  // the editor sends, schedules or discards the message.
  const editScheduled = useCallback(async (entry: Scheduled, opening: ComposeOpening, open: (opening: ComposeOpening) => void) => {
    const input = failedSendDraft(entry);
    const draftId = input ? await commandApi.saveDraft(input).catch(() => null) : null;
    if (draftId === null) return open(opening);
    const removed = await commandApi.cancelScheduled(entry.id).then(
      () => true,
      () => false,
    );
    now.current.list.reload().catch(() => {});
    open(removed ? movedOpening(opening, draftId) : { ...opening, draftId });
  }, []);

  return { loadMore, serverSearch, cancelScheduled, cancelSend, resendScheduled, editScheduled };
}
