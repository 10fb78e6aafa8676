import { memo, useEffect, useMemo, useRef } from "react";
import { usePrefs } from "@/prefs";
import type { ListItem } from "@/lib";
import { MessageRow } from "./MessageRow";
import { Spinner } from "@/components/ui/spinner";
import { setListReveal } from "./listReveal";
import { useVirtualRows } from "./useVirtualRows";

// How near the end of the list (in pixels) the next page is asked for.
const LOAD_MORE_WITHIN = 300;
// Rows drawn beyond each edge of the viewport: a short list is drawn whole.
const OVERSCAN = 20;

export interface MessageListProps {
  items: ListItem[];
  folder: string;
  selectedId: string | null;
  loadingMore: boolean;
  onSelect: (item: ListItem) => void;
  onToggleStar: (item: ListItem) => void;
  onLoadMore?: () => void;
}

// Only the rows near the viewport are in the page, so a long list scrolls
// as a short one; each row tells its place and the list's length, so a
// screen reader counts every thread. The row Tab reaches (the selected one,
// else the first) is always drawn, so it keeps the focus while away.
export const MessageList = memo(function MessageList({
  items,
  folder,
  selectedId,
  loadingMore,
  onSelect,
  onToggleStar,
  onLoadMore,
}: MessageListProps) {
  const { prefs } = usePrefs();
  const compact = prefs.density === "compact";
  const scroller = useRef<HTMLDivElement>(null);
  const keys = useMemo(() => items.map((i) => i.thread_id), [items]);
  const selectedIndex = selectedId === null ? -1 : keys.indexOf(selectedId);
  const tabStopIndex = selectedIndex >= 0 ? selectedIndex : 0;
  const virtual = useVirtualRows({ scroller, keys, estimate: compact ? 56 : 88, overscan: OVERSCAN, keep: tabStopIndex });

  const { scrollToIndex } = virtual;
  useEffect(
    () =>
      setListReveal((threadId) => {
        const index = keys.indexOf(threadId);
        if (index >= 0) scrollToIndex(index);
        return index >= 0;
      }),
    [keys, scrollToIndex],
  );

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
          <div className="relative w-full" style={{ height: virtual.totalHeight }}>
            {virtual.rows.map(({ index, start }) => {
              const item = items[index];
              return (
                <MessageRow
                  key={item.thread_id}
                  item={item}
                  index={index}
                  count={items.length}
                  start={start}
                  measure={virtual.measure}
                  folder={folder}
                  selected={index === selectedIndex}
                  tabStop={index === tabStopIndex}
                  compact={compact}
                  onSelect={onSelect}
                  onStar={onToggleStar}
                />
              );
            })}
          </div>
          {loadingMore && (
            <div className="flex items-center justify-center gap-2 py-3 text-xs text-muted-foreground">
              <Spinner className="size-3.5" /> Kraunami senesni laiškai…
            </div>
          )}
        </>
      )}
    </div>
  );
});
