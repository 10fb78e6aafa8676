// Sending, sending later and discarding, the same for the composer and the
// reply box: the confirm press, the inline images and the server draft
// settled before the message leaves, and the autosave ended after.
import { useState } from "react";
import { commandApi } from "@/lib/commandApi";
import { toast } from "@/components/ui/toaster";
import { errorText } from "@/lib/errors";
import type { SendInput } from "@/lib/types";
import { usePrefs } from "@/prefs/usePrefs";
import { useArmed } from "./useArmed";

export interface SendFlowDeps {
  canSend: boolean;
  canSchedule: boolean;
  input: Omit<SendInput, "draft_id" | "inline_images">;
  prepare: (body: string) => Promise<SendInput["inline_images"]>;
  // The server draft's id once its save in flight has ended.
  settle: () => Promise<string | null>;
  // Ends the autosave; a sent message's server draft is gone with the send.
  finish: (deleteServerDraft: boolean) => void;
  onSent: () => void;
  onScheduled: (at: number) => void;
  onError: (text: string) => void;
}

export function useSendFlow(deps: SendFlowDeps) {
  const { prefs } = usePrefs();
  const { armed, arm, disarm } = useArmed();
  const [sending, setSending] = useState(false);

  const send = async () => {
    if (!deps.canSend || sending) return;
    if (prefs.confirmSend && !armed) {
      arm();
      return;
    }
    disarm();
    setSending(true);
    try {
      const inline_images = await deps.prepare(deps.input.body);
      const draft_id = await deps.settle();
      const notice = await commandApi.sendEmail({ ...deps.input, draft_id, inline_images });
      if (notice) toast.error(notice);
      deps.finish(false);
      deps.onSent();
    } catch (e) {
      deps.onError(errorText(e));
    } finally {
      setSending(false);
    }
  };

  const sendLater = async (at: number) => {
    if (!deps.canSchedule || sending) return;
    try {
      const inline_images = await deps.prepare(deps.input.body);
      await deps.settle();
      await commandApi.scheduleSend({ ...deps.input, draft_id: null, inline_images }, at);
      deps.finish(true);
      deps.onScheduled(at);
    } catch (e) {
      deps.onError(errorText(e));
    }
  };

  const discard = async (deleteServerDraft: boolean) => {
    await deps.settle();
    deps.finish(deleteServerDraft);
  };

  return { armed, sending, send, sendLater, discard };
}
