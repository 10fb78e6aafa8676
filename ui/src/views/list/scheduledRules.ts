// How an entry of the scheduled list shows, and the compose opening of a
// send that did not go out.
import type { Scheduled, ScheduledKind, SendInput } from "@/lib/types";
import type { ComposeOpening } from "@/views/compose/composeInit";

export type ScheduledAction = "cancel" | "return" | "resend" | "edit" | "remove";

export interface ScheduledLook {
  badge: string;
  variant: "info" | "secondary" | "destructive";
  note?: string;
  // The server's or the program's reason, on a line of its own.
  reason?: string;
  actions: ScheduledAction[];
  // "Siųsti dabar" asks once more: the message may have reached its recipient.
  confirmResend?: boolean;
}

// `error` is the reason the entry's last attempt failed: a send that has one
// and is still "send" is late, tried again by every run of the loop.
export function scheduledLook(kind: ScheduledKind, error = ""): ScheduledLook {
  const reason = error ? { reason: `Priežastis: ${error}` } : {};
  switch (kind) {
    case "send":
      if (error)
        return {
          badge: "Vėluoja",
          variant: "destructive",
          note: "Laiku išsiųsti nepavyko; bandoma iš naujo kas 30 sekundžių, kol programa įjungta.",
          ...reason,
          actions: ["cancel"],
        };
      return { badge: "Siuntimas", variant: "info", actions: ["cancel"] };
    case "snooze":
      return { badge: "Atidėta", variant: "secondary", actions: ["return"] };
    case "failed":
      return {
        badge: "Neišsiųsta",
        variant: "destructive",
        note: "Laiškas neišsiųstas ir laikomas čia, kol nuspręsite, ką su juo daryti.",
        ...reason,
        actions: ["resend", "edit", "remove"],
      };
    case "interrupted":
      return {
        badge: "Galėjo būti išsiųstas",
        variant: "destructive",
        note: "Siuntimas nutrūko, kai serveris laišką jau galėjo priimti, o aplanke „Išsiųsti“ jo nerasta. Siųskite dar kartą, tik jei gavėjas jo negavo.",
        actions: ["resend", "edit", "remove"],
        confirmResend: true,
      };
    default:
      // "sending" and "accepted": the loop finishes them itself.
      return { badge: "Siunčiama", variant: "info", actions: [] };
  }
}

function payloadInput(entry: Scheduled): Record<string, unknown> | null {
  let input: unknown;
  try {
    input = JSON.parse(entry.payload);
  } catch {
    return null;
  }
  return typeof input === "object" && input !== null && !Array.isArray(input) ? (input as Record<string, unknown>) : null;
}

// The message of a failed send as the draft it moves into (its own draft,
// when it was sent from one, replaced).
export function failedSendDraft(entry: Scheduled): SendInput | null {
  return payloadInput(entry) as SendInput | null;
}

// Once the message is saved as the draft `draftId` and its entry removed,
// the editor works on that draft and no longer on the entry.
export function movedOpening(opening: ComposeOpening, draftId: string): ComposeOpening {
  const moved: ComposeOpening = { ...opening, draftId };
  delete moved.scheduledId;
  return moved;
}

// A failed send opened as a draft; while it has not been moved into a draft,
// the entry goes once the editor sends, schedules or discards the message,
// and stays when it is only closed.
export function failedSendOpening(entry: Scheduled): ComposeOpening | null {
  const input = payloadInput(entry);
  if (!input) return null;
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
