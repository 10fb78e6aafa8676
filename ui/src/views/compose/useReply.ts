import { addressKey, commandApi } from "@/lib";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { usePrefs } from "@/prefs";
import { draftStore } from "./draftStore";
import { replyTarget, type ReplyTarget, type ShownMessage } from "./replyTarget";
import { signatureBody, type Snippet } from "./snippets";
import { useDraftAutosave, type DraftAutosave } from "./useDraftAutosave";
import { useInlineImages } from "./useInlineImages";

export type Tone = "formal" | "friendly" | "short";

interface Options {
  threadId: string;
  // Every message of the thread, drafts included, oldest first.
  messages: ThreadMessage[];
  // The messages the reader shows (no drafts), oldest first.
  shown: ShownMessage[];
  accountEmail: string;
  signatures: Snippet[];
  sigDefault: string;
}

export interface DraftMessage {
  id: string;
  body_text: string;
  to_addr: string;
  cc: string;
}

export interface ThreadMessage extends DraftMessage {
  labels: string;
  internal_date: number;
}

export function isDraft(m: { labels: string }): boolean {
  const labels = m.labels.split(",");
  return labels.includes("DRAFT") && !labels.includes("TRASH");
}

// The newest draft of the thread, which a reopened thread takes as its reply.
export function newestDraft<M extends ThreadMessage>(messages: M[]): M | null {
  let best: M | null = null;
  for (const m of messages) if (isDraft(m) && (!best || m.internal_date >= best.internal_date)) best = m;
  return best;
}

export type ReplyState = ReturnType<typeof useReply>;

export const replyKey = (threadId: string) => `reply:${threadId}`;

function storedBody(key: string): string {
  const v = draftStore.get<{ body?: unknown }>(key);
  return typeof v?.body === "string" ? v.body : "";
}

// The reply of one thread, held by its reader while the reader lives: the
// text, the recipients, the box's flags and the server draft.
export function useReply({ threadId, messages, shown, accountEmail, signatures, sigDefault }: Options) {
  const key = replyKey(threadId);
  const { prefs } = usePrefs();
  const [initialBody] = useState(() => storedBody(key));
  const [body, setBodyState] = useState(initialBody);
  const [open, setOpen] = useState(initialBody !== "");
  const [edited, setEdited] = useState(initialBody !== "");
  const [replyAll, setReplyAll] = useState<boolean>(!!prefs.replyAllDefault);
  const [toOverride, setToOverride] = useState<string | null>(null);
  const [ccOverride, setCcOverride] = useState<string | null>(null);
  const [tone, setTone] = useState<Tone>((prefs.aiTone as Tone | null) ?? "formal");
  const [instruction, setInstruction] = useState("");
  const inline = useInlineImages();

  const me = accountEmail.toLowerCase();
  const target: ReplyTarget = useMemo(() => replyTarget(shown, me, replyAll, addressKey), [shown, me, replyAll]);
  const to = toOverride ?? target.to;
  const cc = ccOverride ?? target.cc;

  const input = useMemo(
    () => ({
      to,
      cc,
      subject: target.subject,
      body,
      thread_id: threadId,
      reply_to_message_id: target.target?.id ?? shown[shown.length - 1]?.id ?? null,
      attachments: [] as string[],
      forward_from: null,
      signature_html: signatureBody(signatures, sigDefault),
    }),
    [to, cc, target, body, threadId, shown, signatures, sigDefault],
  );
  const autosave: DraftAutosave = useDraftAutosave(key, input, shown.length > 0 && edited);

  // The local copy of the text: written while there is some, removed when
  // it is emptied.
  useEffect(() => {
    if (body === "") draftStore.remove(key);
    else draftStore.set(key, { body });
  }, [key, body]);

  const editBody = useCallback((text: string) => {
    setBodyState(text);
    setEdited(true);
  }, []);

  const openReply = useCallback((all: boolean) => {
    setReplyAll(all);
    setToOverride(null);
    setCcOverride(null);
    setOpen(true);
    setTimeout(() => {
      const el = document.getElementById("reply-box");
      el?.scrollIntoView({ block: "nearest", behavior: "smooth" });
      el?.focus();
    }, 30);
  }, []);

  // A server draft found in the thread becomes the reply, unless a local
  // reply draft exists: later saves then update that same draft.
  const adoptThreadDraft = useCallback(
    (draft: DraftMessage) => {
      if (storedBody(key) !== "") return;
      setBodyState(draft.body_text.trimEnd());
      setToOverride(draft.to_addr);
      setCcOverride(draft.cc);
      setOpen(true);
      setEdited(true);
      autosave.adopt(commandApi.draftId(draft.id));
    },
    [key, autosave],
  );

  // Once, when the thread has been read.
  const adopted = useRef(false);
  useEffect(() => {
    if (adopted.current || messages.length === 0) return;
    adopted.current = true;
    const draft = newestDraft(messages);
    if (draft) adoptThreadDraft(draft);
  }, [messages, adoptThreadDraft]);

  // After a send, a schedule or a discard.
  const reset = useCallback(() => {
    setBodyState("");
    setInstruction("");
    setEdited(false);
    setOpen(false);
  }, []);

  return {
    threadId,
    key,
    shown,
    body,
    setBody: editBody,
    open,
    setOpen,
    edited,
    replyAll,
    target,
    to,
    cc,
    setTo: (v: string) => {
      setToOverride(v);
      setEdited(true);
    },
    setCc: (v: string) => {
      setCcOverride(v);
      setEdited(true);
    },
    tone,
    setTone,
    instruction,
    setInstruction,
    input,
    autosave,
    inline,
    openReply,
    adoptThreadDraft,
    reset,
  };
}
