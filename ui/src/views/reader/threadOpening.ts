// The thread the window is about to show is asked for as soon as it is
// chosen, before its reader is drawn: the window keeps the reader it shows
// until the answer is in (or a short wait has passed), and the new reader
// then starts with the messages instead of a spinner. One thread at a time:
// choosing another drops the one before, and an answer not taken soon (the
// reader was covered meanwhile) is not used: the reader then asks anew.
import { commandApi } from "@/lib/commandApi";
import { askEarly, stillFresh, type EarlyAnswer } from "@/lib/earlyAnswer";
import type { Message } from "@/lib/types";

export { EARLY_ANSWER_KEPT_MS } from "@/lib/earlyAnswer";

interface Opening extends EarlyAnswer<Message[]> {
  threadId: string;
}

let pending: Opening | null = null;

function current(threadId: string, now: number): Opening | null {
  pending = stillFresh(pending, now);
  return pending?.threadId === threadId ? pending : null;
}

// Asks for the thread (marking it read when `markRead`) unless it is already asked for.
export function openThreadEarly(threadId: string, markRead: boolean, now = performance.now()): Promise<Message[]> {
  const asked = current(threadId, now);
  if (asked) return asked.answer;
  // The same object: its value is noted on it when the answer comes.
  const opening: Opening = Object.assign(askEarly(commandApi.openThread(threadId, markRead), now), { threadId });
  pending = opening;
  return opening.answer;
}

// The messages of the thread when its answer is already in.
export function earlyMessages(threadId: string, now = performance.now()): Message[] | undefined {
  return current(threadId, now)?.value;
}

// The answer asked for this thread, once: a reader drawn again later asks anew.
export function takeEarlyAnswer(threadId: string, now = performance.now()): Promise<Message[]> | undefined {
  const asked = current(threadId, now);
  if (!asked) return undefined;
  pending = null;
  return asked.answer;
}
