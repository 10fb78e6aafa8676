import { Paperclip, Star } from "lucide-react";
import { memo } from "react";
import { Badge } from "@/components/ui/badge";
import { cn, displayName, formatListDate, type ListItem } from "@/lib";
import { Avatar } from "@/components/ui/avatar";

const CATEGORY: Record<string, { text: string; variant: "destructive" | "info" | "news" | "secondary" }> = {
  reply: { text: "Atsakyti", variant: "destructive" },
  info: { text: "Info", variant: "info" },
  newsletter: { text: "Naujienlaiškis", variant: "news" },
  other: { text: "Kita", variant: "secondary" },
};

interface Props {
  item: ListItem;
  folder: string;
  selected: boolean;
  compact: boolean;
  onSelect: (item: ListItem) => void;
  onStar: (item: ListItem) => void;
}

export const MessageRow = memo(function MessageRow({ item, folder, selected, compact, onSelect, onStar }: Props) {
  const outgoing = folder === "sent" || folder === "drafts";
  const who = outgoing ? item.to_addr : item.from_addr;
  const category = (folder === "inbox" || folder === "unread") && item.category ? CATEGORY[item.category] : undefined;
  return (
    <div
      role="listitem"
      aria-current={selected ? "true" : undefined}
      data-thread-id={item.thread_id}
      onClick={() => onSelect(item)}
      className={cn(
        "group relative flex cursor-default gap-3 border-b px-4 [content-visibility:auto]",
        compact ? "py-1.5 [contain-intrinsic-size:auto_56px]" : "py-2.5 [contain-intrinsic-size:auto_88px]",
        selected ? "bg-accent" : "hover:bg-accent/50",
      )}
    >
      {item.is_unread && <span aria-hidden className="absolute left-1.5 top-1/2 size-2 -translate-y-1/2 rounded-full bg-blue-500" />}
      <Avatar address={who} className={compact ? "size-7 text-xs" : undefined} />
      <div className="min-w-0 flex-1">
        <div className="flex items-center gap-1.5">
          <span className={cn("truncate text-sm", item.is_unread ? "font-semibold" : "font-medium")}>
            {outgoing ? `Kam: ${displayName(item.to_addr)}` : displayName(item.from_addr)}
          </span>
          {item.thread_count > 1 && <span className="text-[11px] tabular-nums text-muted-foreground">{item.thread_count}</span>}
          <span className="ml-auto flex shrink-0 items-center gap-1 text-[11px] text-muted-foreground">
            {item.has_attachments && <Paperclip aria-label="Yra priedų" className="size-3" />}
            {formatListDate(item.internal_date)}
          </span>
        </div>
        <div className="flex items-center gap-1">
          <span className={cn("truncate text-[13px]", item.is_unread && "font-medium")}>{item.subject || "(be temos)"}</span>
          <button
            type="button"
            aria-label={item.is_starred ? "Nuimti žvaigždutę" : "Pažymėti žvaigždute"}
            onClick={(e) => {
              e.stopPropagation();
              onStar(item);
            }}
            className={cn(
              "ml-auto shrink-0 rounded p-0.5",
              item.is_starred ? "text-amber-500" : "invisible text-muted-foreground group-hover:visible",
            )}
          >
            <Star className={cn("size-3.5", item.is_starred && "fill-amber-400")} />
          </button>
        </div>
        <div className={cn("text-xs text-muted-foreground", compact ? "line-clamp-1" : "line-clamp-2")}>{item.snippet}</div>
        {category && (
          <Badge variant={category.variant} className="mt-1">
            {category.text}
          </Badge>
        )}
      </div>
    </div>
  );
});
