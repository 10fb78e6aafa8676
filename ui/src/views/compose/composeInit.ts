// The opening record of the compose view, and the forward of a message.
import type { Attachment } from "@/lib";
import { forwardBody, forwardSubject, type ForwardedMessage } from "./replyTarget";

export type ForwardAttachment = Pick<Attachment, "attachment_id" | "filename" | "size">;

// What opens the composer: a new message ("new"), a forward ("fwd:" + id),
// an existing draft ("draft:" + id) or a failed scheduled send
// ("scheduled:" + id, whose entry goes when the editor sends, schedules or
// discards the message).
export interface ComposeOpening {
  draftKey?: string;
  to?: string;
  cc?: string;
  subject?: string;
  body?: string;
  threadId?: string | null;
  replyToMessageId?: string | null;
  forwardFrom?: string | null;
  forwardAttachments?: ForwardAttachment[];
  draftId?: string | null;
  files?: string[];
  scheduledId?: number;
  [key: string]: unknown;
}

export function forwardInit(m: ForwardedMessage & { attachments?: ForwardAttachment[] }): ComposeOpening {
  return {
    draftKey: `fwd:${m.id}`,
    subject: forwardSubject(m.subject),
    body: forwardBody(m),
    forwardFrom: m.id,
    forwardAttachments: m.attachments ?? [],
  };
}

// The heading of the compose view.
export function composeHeading(subject: string, init: ComposeOpening): string {
  if (subject.trim() !== "") return subject.trim();
  if (init.forwardFrom) return "Persiųsti";
  if (init.draftId) return "Juodraštis";
  return "Naujas laiškas";
}

// Appends chosen paths that are not in the list yet, in the order given.
export function addFiles(list: string[], chosen: string | string[] | null): string[] {
  if (chosen == null) return list;
  const out = [...list];
  for (const p of Array.isArray(chosen) ? chosen : [chosen]) if (!out.includes(p)) out.push(p);
  return out;
}

export function baseName(path: string): string {
  return path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);
}
