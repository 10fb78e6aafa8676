// The words the main window gives the open thread's reader, kept as state
// until that thread's reader takes them: a reader that mounts after the word
// was given (its code still loading) still gets it, and a word meant for a
// thread that is no longer shown is dropped, never carried to another one.
export type ReaderCommand = "done" | "archive" | "trash" | "star" | "unread" | "forward" | "reply" | "replyAll" | "snooze";

export class ReaderCommands {
  private threadId: string | null = null;
  private words: ReaderCommand[] = [];
  private readonly listeners = new Set<() => void>();

  // The thread the window shows now: words waiting for any other are dropped.
  show(threadId: string | null): void {
    if (threadId === this.threadId) return;
    this.threadId = threadId;
    this.words = [];
  }

  send(threadId: string, word: ReaderCommand): void {
    this.show(threadId);
    this.words.push(word);
    for (const listener of [...this.listeners]) listener();
  }

  // The words waiting for this thread's reader, in order; each is given once.
  take(threadId: string): ReaderCommand[] {
    if (threadId !== this.threadId || this.words.length === 0) return [];
    const words = this.words;
    this.words = [];
    return words;
  }

  // Told after each word given; answers the function that stops it.
  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }
}

// The one the main window and its reader share.
export const readerCommands = new ReaderCommands();

// Runs `handle` for each word given to this thread's reader: first those
// given before it subscribed, then each as it comes.
export function takeReaderCommands(commands: ReaderCommands, threadId: string, handle: (word: ReaderCommand) => void): () => void {
  const run = () => {
    for (const word of commands.take(threadId)) handle(word);
  };
  run();
  return commands.subscribe(run);
}
