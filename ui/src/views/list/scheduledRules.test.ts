import { describe, expect, it } from "vitest";
import type { Scheduled } from "@/lib/types";
import { failedSendDraft, failedSendOpening, movedOpening, scheduledLook } from "./scheduledRules";

describe("scheduled entries", () => {
  // A send cut short may have reached its recipient: it shows apart from a
  // refused one, and sending it again asks once more.
  it.each([
    ["send", "Siuntimas", ["cancel"], false],
    ["snooze", "Atidėta", ["return"], false],
    ["failed", "Neišsiųsta", ["resend", "edit", "remove"], false],
    ["interrupted", "Galėjo būti išsiųstas", ["resend", "edit", "remove"], true],
    ["sending", "Siunčiama", [], false],
    ["accepted", "Siunčiama", [], false],
  ] as const)("%s shows as %s with %j, asking before a resend: %s", (kind, badge, actions, confirm) => {
    const look = scheduledLook(kind);
    expect(look.badge).toBe(badge);
    expect(look.actions).toEqual(actions);
    expect(look.confirmResend ?? false).toBe(confirm);
  });

  // A reason shows on the row: a send that has one is late and still
  // cancellable; a refused one keeps its choices; without one nothing changes.
  it.each([
    ["send", "SMTP klaida (laikina): Couldn't connect to server", "Vėluoja", "destructive", ["cancel"]],
    ["send", "", "Siuntimas", "info", ["cancel"]],
    ["failed", "SMTP klaida: 552 Message size exceeds fixed limit", "Neišsiųsta", "destructive", ["resend", "edit", "remove"]],
    ["failed", "", "Neišsiųsta", "destructive", ["resend", "edit", "remove"]],
  ] as const)("%s with the reason %j shows as %s", (kind, error, badge, variant, actions) => {
    const look = scheduledLook(kind, error);
    expect([look.badge, look.variant, look.actions]).toEqual([badge, variant, actions]);
    expect(look.reason).toBe(error ? `Priežastis: ${error}` : undefined);
  });

  it("tells a late send from one waiting for its time", () => {
    expect(scheduledLook("send", "Tinklo klaida").note).toContain("bandoma iš naujo");
    expect(scheduledLook("send").note).toBeUndefined();
  });

  it("tells an interrupted send from a refused one", () => {
    expect(scheduledLook("interrupted").note).not.toBe(scheduledLook("failed").note);
    expect(scheduledLook("interrupted").note).toContain("„Išsiųsti“");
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

  it.each(["", "nėra json", "null", "[1]"])("gives nothing for the payload %j", (payload) => {
    expect(failedSendOpening(entry(payload))).toBeNull();
    expect(failedSendDraft(entry(payload))).toBeNull();
  });

  it("moves a failed send into the draft it was saved as", () => {
    const payload = JSON.stringify({ to: "a@x.lt", subject: "Tema", body: "Tekstas", draft_id: "r-1" });
    expect(failedSendDraft(entry(payload))).toMatchObject({ to: "a@x.lt", draft_id: "r-1" });
    const opening = failedSendOpening(entry(payload))!;
    const moved = movedOpening(opening, "r-2");
    expect(moved).toMatchObject({ draftKey: "scheduled:7", draftId: "r-2", to: "a@x.lt" });
    expect("scheduledId" in moved).toBe(false);
    expect(opening.scheduledId).toBe(7);
  });
});
