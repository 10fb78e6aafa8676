import { Paperclip, Star } from "lucide-react";
import { memo } from "react";
import { Badge } from "@/components/ui/badge";
import { cn, displayName, formatListDate, type ListItem } from "@/lib";
import { Avatar } from "@/components/ui/avatar";
import { focusRingInset } from "@/components/ui/focus";
import { rowId, rowLabel } from "./rowLabel";

const CATEGORY: Record<string, { text: string; variant: "destructive" | "info" | "news" | "secondary" }> = {
  reply: { text: "Atsakyti", variant: "destructive" },
  info: { text: "Info", variant: "info" },
  newsletter: { text: "Naujienlaiškis", variant: "news" },
  other: { text: "Kita", variant: "secondary" },
};

interface Props {
  item: ListItem;
  // Its place in the list, the list's length and where the list draws it.
  index: number;
  count: number;
  start: number;
  measure: (el: HTMLElement | null) => (() => void) | undefined;
  folder: string;
  selected: boolean;
  // The row Tab reaches in the list: the selected one, else the first.
  tabStop: boolean;
  compact: boolean;
  onSelect: (item: ListItem) => void;
  onStar: (item: ListItem) => void;
}

export const MessageRow = memo(function MessageRow({ item, index, count, start, measure, folder, selected, tabStop, compact, onSelect, onStar }: Props) {
  const outgoing = folder === "sent" || folder === "drafts";
  const who = outgoing ? item.to_addr : item.from_addr;
  const category = (folder === "inbox" || folder === "unread") && item.category ? CATEGORY[item.category] : undefined;
  return (
    <div
      role="option"
      id={rowId(item.thread_id)}
      aria-selected={selected}
      aria-setsize={count}
      aria-posinset={index + 1}
      tabIndex={tabStop ? 0 : -1}
      data-thread-id={item.thread_id}
      data-index={index}
      ref={measure}
      // Placed by its top, not by a transform: WebKitGTK's accessibility
      // boxes apply a row's transform to its contents once more, so the
      // boxes a screen reader is given would grow down the list.
      style={{ top: start }}
      onClick={() => onSelect(item)}
      className={cn(
        "group absolute left-0 flex w-full cursor-default gap-3 border-b px-4",
        focusRingInset,
        compact ? "py-1.5" : "py-2.5",
        selected ? "bg-accent" : "hover:bg-accent/50",
      )}
    >
      {item.is_unread && <span aria-hidden className="absolute left-1.5 top-1/2 size-2 -translate-y-1/2 rounded-full bg-blue-500" />}
      {/* The row's name, in parts and with its states; what shows is for the eye. */}
      <span className="sr-only">{rowLabel(item, outgoing)}</span>
      <Avatar address={who} className={compact ? "size-7 text-xs" : undefined} />
      <div aria-hidden className="min-w-0 flex-1">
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
          {/* The mouse's way to the star; the keyboard's is "s", and the row's name tells the state. */}
          <span
            aria-hidden
            title={item.is_starred ? "Nuimti žvaigždutę (s)" : "Pažymėti žvaigždute (s)"}
            onClick={(e) => {
              e.stopPropagation();
              onStar(item);
            }}
            className={cn(
              "ml-auto shrink-0 cursor-pointer rounded p-0.5",
              item.is_starred ? "text-amber-500" : "invisible text-muted-foreground group-hover:visible",
            )}
          >
            <Star className={cn("size-3.5", item.is_starred && "fill-amber-400")} />
          </span>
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
