// Stand-in until the message list view lands: thread actions and the star
// without the optimistic update; the list is read again afterwards.
import { useCallback } from "react";
import { commandApi } from "@/lib/commandApi";
import { errorText } from "@/lib/errors";
import type { ListItem, ThreadActionWord } from "@/lib/types";
import { toast } from "@/components/ui/toaster";
import type { MailList } from "@/views/main/useMailList";

export interface ListActions {
  onAction: (threadId: string, action: ThreadActionWord) => Promise<boolean>;
  onToggleStar: (item: ListItem) => void;
}

export function useListActions(list: MailList, clearSelection: () => void): ListActions {
  const onAction = useCallback(
    async (threadId: string, action: ThreadActionWord) => {
      try {
        await commandApi.threadAction(threadId, action);
        if (action !== "star" && action !== "unstar" && action !== "read") clearSelection();
        list.reload().catch(() => {});
        return true;
      } catch (e) {
        toast.error(errorText(e));
        return false;
      }
    },
    [list, clearSelection],
  );
  const onToggleStar = useCallback(
    (item: ListItem) => void onAction(item.thread_id, item.is_starred ? "unstar" : "star"),
    [onAction],
  );
  return { onAction, onToggleStar };
}
