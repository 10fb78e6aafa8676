import { CalendarDays, Forward, Paperclip } from "lucide-react";
import { Button } from "@/components/ui/button";
import { formatListDate, isCalendarAttachment, type Attachment, type Message } from "@/lib";
import { Avatar } from "@/components/ui/avatar";
import { AttachmentChips } from "./AttachmentChips";
import { HtmlMessageFrame } from "./HtmlMessageFrame";
import { InviteCard } from "./InviteCard";
import { PlainTextMessage } from "./PlainTextMessage";
import { listedAttachments } from "./threadState";

interface Props {
  message: Message;
  expanded: boolean;
  blockRemote: boolean;
  onToggle: () => void;
  onForward: () => void;
  onOpenAttachment: (a: Attachment) => void;
  onSaveAttachment: (a: Attachment) => void;
}

export function MessageCard({ message: m, expanded, blockRemote, onToggle, onForward, onOpenAttachment, onSaveAttachment }: Props) {
  const hasInvite = m.attachments.some(isCalendarAttachment);
  const listed = listedAttachments(m);
  return (
    <article data-message-id={m.id} className="mb-3 rounded-lg border bg-card">
      <button type="button" onClick={onToggle} aria-expanded={expanded} className="flex w-full items-start gap-3 px-4 py-3 text-left">
        <Avatar address={m.from_addr} />
        <div className="min-w-0 flex-1">
          <div className="truncate text-sm font-medium">{m.from_addr}</div>
          <div className="truncate text-xs text-muted-foreground">
            {expanded ? (
              <>
                Kam: {m.to_addr}
                {m.cc && ` · Cc: ${m.cc}`}
              </>
            ) : (
              m.snippet
            )}
          </div>
        </div>
        <div className="flex shrink-0 items-center gap-1.5 text-xs text-muted-foreground">
          {hasInvite && <CalendarDays aria-label="Kvietimas" className="size-3.5" />}
          {listed.length > 0 && <Paperclip aria-label="Yra priedų" className="size-3.5" />}
          {formatListDate(m.internal_date)}
        </div>
      </button>
      {expanded && (
        <div className="pb-2">
          {hasInvite && <InviteCard messageId={m.id} />}
          {m.body_html ? (
            <HtmlMessageFrame html={m.body_html} messageId={m.id} attachments={m.attachments} blockRemote={blockRemote} />
          ) : (
            <PlainTextMessage text={m.body_text} />
          )}
          <AttachmentChips attachments={listed} onOpen={onOpenAttachment} onSave={onSaveAttachment} />
          <div className="px-4 pt-1">
            <Button variant="ghost" size="sm" className="h-7 text-xs text-muted-foreground" onClick={onForward}>
              <Forward className="size-3.5" /> Persiųsti šį laišką
            </Button>
          </div>
        </div>
      )}
    </article>
  );
}
