// Stand-in until the compose view lands.
import type { Snippet } from "@/lib/types";
import { Button } from "@/components/ui/button";

// What opens the composer: a new message, a reply, a forward or a draft.
export interface ComposeOpening {
  draftKey?: string;
  to?: string;
  cc?: string;
  subject?: string;
  body?: string;
  threadId?: string | null;
  replyToMessageId?: string | null;
  forwardFrom?: string | null;
  draftId?: string | null;
  [key: string]: unknown;
}

export interface ComposeViewProps {
  opening: ComposeOpening;
  templates: Snippet[];
  sigDefault: string;
  signatures: Snippet[];
  onClose: () => void;
  onSent: (text?: string) => void;
}

export function ComposeView({ onClose }: ComposeViewProps) {
  return (
    <div className="p-6">
      <h1 className="mb-4 text-lg font-semibold">Naujas laiškas</h1>
      <Button variant="outline" onClick={onClose}>
        Uždaryti
      </Button>
    </div>
  );
}
