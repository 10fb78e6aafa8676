// The thread the main pane draws. A newly chosen thread is asked for at once
// and drawn when its answer is in, or after a short wait with a spinner;
// meanwhile the pane keeps the reader it shows, so a key press such as j
// paints the reader once, whole, instead of first empty and then filled.
import { useEffect, useState } from "react";
import type { ListItem } from "@/lib/types";
import { openThreadEarly } from "@/views/reader/threadOpening";

// How long the reader before stays when the chosen thread's answer is slow.
export const SHOWN_THREAD_WAIT_MS = 150;

export function useShownThread(chosen: ListItem | null, markRead: boolean): ListItem | null {
  const [shown, setShown] = useState<ListItem | null>(chosen);
  const sameThread = shown !== null && chosen !== null && shown.thread_id === chosen.thread_id;
  // Closed, or the same thread's row again: taken at once, so that a reader
  // closed before is never what the next wait shows.
  if ((chosen === null && shown !== null) || (sameThread && shown !== chosen)) setShown(chosen);
  useEffect(() => {
    if (chosen === null || sameThread) return;
    let live = true;
    const show = () => {
      if (live) setShown(chosen);
    };
    const timer = window.setTimeout(show, SHOWN_THREAD_WAIT_MS);
    openThreadEarly(chosen.thread_id, markRead).then(show, show);
    return () => {
      live = false;
      window.clearTimeout(timer);
    };
    // markRead of the moment the thread is chosen holds for its opening
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [chosen, sameThread]);
  return chosen === null || sameThread ? chosen : shown;
}
