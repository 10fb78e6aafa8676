import { describe, expect, it } from "vitest";
import type { Scheduled } from "@/lib/types";
import { failedSendOpening, scheduledLook } from "./scheduledRules";

describe("scheduled entries", () => {
  it.each([
    ["send", "Siuntimas", ["cancel"]],
    ["snooze", "Atidėta", ["return"]],
    ["failed", "Neišsiųsta", ["resend", "edit", "remove"]],
    ["sending", "Siunčiama", []],
    ["accepted", "Siunčiama", []],
  ] as const)("%s shows as %s with %j", (kind, badge, actions) => {
    const look = scheduledLook(kind);
    expect(look.badge).toBe(badge);
    expect(look.actions).toEqual(actions);
  });

  const entry = (payload: string): Scheduled => ({ id: 7, kind: "failed", run_at: 1, payload, label: "x" });

  it("opens a failed send with its fields, files and links", () => {
    const payload = JSON.stringify({
      to: "a@x.lt",
      cc: "b@x.lt",
      subject: "Tema",
      body: "Tekstas",
      thread_id: "t1",
      reply_to_message_id: "m1",
      attachments: ["/tmp/a.pdf", 3],
      forward_from: null,
      draft_id: null,
      signature_html: null,
      inline_images: [],
      message_id: "<1@x.lt>",
    });
    expect(failedSendOpening(entry(payload))).toEqual({
      draftKey: "scheduled:7",
      scheduledId: 7,
      to: "a@x.lt",
      cc: "b@x.lt",
      subject: "Tema",
      body: "Tekstas",
      files: ["/tmp/a.pdf"],
      threadId: "t1",
      replyToMessageId: "m1",
      forwardFrom: null,
    });
  });

  it.each(["", "nėra json", "null"])("gives nothing for the payload %j", (payload) => {
    expect(failedSendOpening(entry(payload))).toBeNull();
  });
});
