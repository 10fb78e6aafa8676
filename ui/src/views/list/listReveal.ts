// The message list draws only the rows near its viewport. Whoever moves the
// selection to a row that is not drawn asks the list to bring it in first.
type Reveal = (threadId: string) => boolean;
let current: Reveal | null = null;

// The mounted list registers itself; the returned function unregisters it.
export function setListReveal(reveal: Reveal): () => void {
  current = reveal;
  return () => {
    if (current === reveal) current = null;
  };
}

// Scrolls the row into the drawn range; false when no list holds it.
export function revealRow(threadId: string): boolean {
  return current?.(threadId) ?? false;
}
