import { formatBytes } from "@/lib";
import { Paperclip, X } from "lucide-react";
import { Button } from "@/components/ui/button";
import { baseName, type ForwardAttachment } from "./composeInit";

interface Props {
  forwarded: ForwardAttachment[];
  files: string[];
  onRemove(path: string): void;
}

export function AttachmentRow({ forwarded, files, onRemove }: Props) {
  if (forwarded.length === 0 && files.length === 0) return null;
  return (
    <div className="flex flex-wrap gap-2 border-t px-3 py-2" data-testid="attachments">
      {forwarded.map((a) => (
        <span key={a.attachment_id} className="flex items-center gap-1 rounded-md border px-2 py-1 text-xs">
          <Paperclip className="size-3.5" />
          {a.filename}
          <span className="text-muted-foreground">{formatBytes(a.size)}</span>
        </span>
      ))}
      {files.map((p) => (
        <span key={p} className="flex items-center gap-1 rounded-md border px-2 py-1 text-xs">
          <Paperclip className="size-3.5" />
          {baseName(p)}
          <Button variant="ghost" size="icon-sm" className="h-5 w-5" aria-label="Pašalinti" title="Pašalinti" onClick={() => onRemove(p)}>
            <X className="size-3" />
          </Button>
        </span>
      ))}
    </div>
  );
}
