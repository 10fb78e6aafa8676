// Stand-in until the message list view lands: one plain row per thread.
import type { ListItem } from "@/lib/types";
import { displayName } from "@/lib/address";
import { cn } from "@/lib/cn";

export interface MessageListProps {
  items: ListItem[];
  folder: string;
  selectedId: string | null;
  loadingMore: boolean;
  onSelect: (item: ListItem) => void;
  onToggleStar: (item: ListItem) => void;
  onLoadMore?: () => void;
}

export function MessageList({ items, selectedId, onSelect }: MessageListProps) {
  if (items.length === 0) return <p className="p-6 text-center text-muted-foreground">Laiškų nėra</p>;
  return (
    <ul className="min-h-0 flex-1 overflow-y-auto">
      {items.map((item) => (
        <li key={item.thread_id} data-thread-id={item.thread_id}>
          <button
            type="button"
            onClick={() => onSelect(item)}
            className={cn(
              "block w-full border-b px-4 py-2 text-left hover:bg-accent",
              item.thread_id === selectedId && "bg-accent",
              item.is_unread && "font-semibold",
            )}
          >
            <span className="block truncate">{displayName(item.from_addr)}</span>
            <span className="block truncate">{item.subject || "(be temos)"}</span>
          </button>
        </li>
      ))}
    </ul>
  );
}
