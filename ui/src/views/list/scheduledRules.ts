// How an entry of the scheduled list shows, and the compose opening of a
// send that did not go out.
import type { Scheduled, ScheduledKind } from "@/lib/types";
import type { ComposeOpening } from "@/views/compose/composeInit";

export type ScheduledAction = "cancel" | "return" | "resend" | "edit" | "remove";

export interface ScheduledLook {
  badge: string;
  variant: "info" | "secondary" | "destructive";
  note?: string;
  actions: ScheduledAction[];
}

export function scheduledLook(kind: ScheduledKind): ScheduledLook {
  switch (kind) {
    case "send":
      return { badge: "Siuntimas", variant: "info", actions: ["cancel"] };
    case "snooze":
      return { badge: "Atidėta", variant: "secondary", actions: ["return"] };
    case "failed":
      return {
        badge: "Neišsiųsta",
        variant: "destructive",
        note: "Laiškas neišsiųstas ir laikomas čia, kol nuspręsite, ką su juo daryti.",
        actions: ["resend", "edit", "remove"],
      };
    default:
      // "sending" and "accepted": the loop finishes them itself.
      return { badge: "Siunčiama", variant: "info", actions: [] };
  }
}

// A failed send opened as a draft; the entry goes once the editor sends,
// schedules or discards the message, and stays when it is only closed.
export function failedSendOpening(entry: Scheduled): ComposeOpening | null {
  let input: Record<string, unknown>;
  try {
    input = JSON.parse(entry.payload);
  } catch {
    return null;
  }
  if (typeof input !== "object" || input === null) return null;
  const text = (k: string) => (typeof input[k] === "string" ? (input[k] as string) : undefined);
  const files = Array.isArray(input.attachments) ? input.attachments.filter((f): f is string => typeof f === "string") : [];
  return {
    draftKey: `scheduled:${entry.id}`,
    scheduledId: entry.id,
    to: text("to") ?? "",
    cc: text("cc") ?? "",
    subject: text("subject") ?? "",
    body: text("body") ?? "",
    files,
    threadId: text("thread_id") ?? null,
    replyToMessageId: text("reply_to_message_id") ?? null,
    forwardFrom: text("forward_from") ?? null,
  };
}
