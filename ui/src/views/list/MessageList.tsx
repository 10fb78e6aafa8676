import { useEffect, useRef } from "react";
import { usePrefs } from "@/prefs";
import type { ListItem } from "@/lib";
import { MessageRow } from "./MessageRow";
import { Spinner } from "@/components/ui/spinner";

// How near the end of the list (in pixels) the next page is asked for.
const LOAD_MORE_WITHIN = 300;

export interface MessageListProps {
  items: ListItem[];
  folder: string;
  selectedId: string | null;
  loadingMore: boolean;
  onSelect: (item: ListItem) => void;
  onToggleStar: (item: ListItem) => void;
  onLoadMore?: () => void;
}

export function MessageList({ items, folder, selectedId, loadingMore, onSelect, onToggleStar, onLoadMore }: MessageListProps) {
  const { prefs } = usePrefs();
  const compact = prefs.density === "compact";
  const scroller = useRef<HTMLDivElement>(null);
  const selectedInList = selectedId !== null && items.some((i) => i.thread_id === selectedId);

  const nearEnd = () => {
    const el = scroller.current;
    if (!el || !onLoadMore) return;
    if (el.scrollHeight - el.scrollTop - el.clientHeight < LOAD_MORE_WITHIN) onLoadMore();
  };
  // A page that does not fill the column asks for the next one at once.
  useEffect(nearEnd, [items.length, onLoadMore]);

  return (
    <div ref={scroller} onScroll={nearEnd} role="listbox" aria-label="Laiškai" data-message-list className="min-h-0 flex-1 overflow-y-auto">
      {items.length === 0 ? (
        <div className="flex h-32 items-center justify-center text-sm text-muted-foreground">
          {loadingMore ? <Spinner className="size-4" /> : "Laiškų nėra"}
        </div>
      ) : (
        <>
          {items.map((item, i) => (
            <MessageRow
              key={item.thread_id}
              item={item}
              folder={folder}
              selected={item.thread_id === selectedId}
              tabStop={selectedInList ? item.thread_id === selectedId : i === 0}
              compact={compact}
              onSelect={onSelect}
              onStar={onToggleStar}
            />
          ))}
          {loadingMore && (
            <div className="flex items-center justify-center gap-2 py-3 text-xs text-muted-foreground">
              <Spinner className="size-3.5" /> Kraunami senesni laiškai…
            </div>
          )}
        </>
      )}
    </div>
  );
}
