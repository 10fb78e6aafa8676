// The main window drives the open thread reader through one window-level
// event; with no reader mounted nobody listens and the word is lost.
export const READER_CMD_EVENT = "reader-cmd";

export type ReaderCommand =
  | "done"
  | "archive"
  | "trash"
  | "star"
  | "unread"
  | "forward"
  | "reply"
  | "replyAll"
  | "snooze";

export function sendReaderCommand(word: ReaderCommand): void {
  window.dispatchEvent(new CustomEvent<ReaderCommand>(READER_CMD_EVENT, { detail: word }));
}

export function onReaderCommand(handler: (word: ReaderCommand) => void): () => void {
  const listener = (e: Event) => handler((e as CustomEvent<ReaderCommand>).detail);
  window.addEventListener(READER_CMD_EVENT, listener);
  return () => window.removeEventListener(READER_CMD_EVENT, listener);
}
