import { Download, Paperclip } from "lucide-react";
import { Hint } from "@/components/ui/hint";
import { formatBytes, type Attachment } from "@/lib";

interface Props {
  attachments: Attachment[];
  onOpen: (a: Attachment) => void;
  onSave: (a: Attachment) => void;
}

export function AttachmentChips({ attachments, onOpen, onSave }: Props) {
  if (attachments.length === 0) return null;
  return (
    <div className="flex flex-wrap gap-2 px-4 pb-2 pt-1">
      {attachments.map((a, i) => (
        <div key={`${a.attachment_id}-${i}`} className="flex items-center overflow-hidden rounded-md border text-xs">
          <button type="button" onClick={() => onOpen(a)} className="flex items-center gap-1.5 px-2 py-1 hover:bg-accent">
            <Paperclip className="size-3.5 text-muted-foreground" />
            <span className="max-w-[16rem] truncate">{a.filename}</span>
            <span className="text-muted-foreground">{formatBytes(a.size)}</span>
          </button>
          <Hint label="Išsaugoti kaip…">
            <button type="button" aria-label="Išsaugoti kaip…" onClick={() => onSave(a)} className="border-l px-1.5 py-1 hover:bg-accent">
              <Download className="size-3.5" />
            </button>
          </Hint>
        </div>
      ))}
    </div>
  );
}
