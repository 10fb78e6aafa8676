// The core's events. Subscribing yields a promise of the function that
// ends the subscription; a component subscribes when it mounts and ends the
// subscription when it unmounts.
import { listen, type Unlisten } from "./shell";
import type { UpdateInfo } from "./types";

export interface CoreEvents {
  "mail-changed": unknown;
  "invites-changed": unknown;
  "update-available": UpdateInfo;
  "update-failed": string;
  // A mailbox's store was found that cannot be used (store_problems tells which).
  "store-problem": unknown;
  // A click on a new-mail notification that names one thread.
  "open-thread": { account_id: string; thread_id: string };
}

export type CoreEventName = keyof CoreEvents;

export function onCoreEvent<K extends CoreEventName>(
  name: K,
  handler: (payload: CoreEvents[K]) => void,
): Promise<Unlisten> {
  return listen<CoreEvents[K]>(name, handler);
}

// Subscribes from an effect: the returned cleanup ends the subscription,
// also when it is still being set up.
export function subscribe<K extends CoreEventName>(name: K, handler: (payload: CoreEvents[K]) => void): () => void {
  let stop: Unlisten | null = null;
  let ended = false;
  onCoreEvent(name, handler).then(
    (un) => {
      if (ended) un();
      else stop = un;
    },
    () => {},
  );
  return () => {
    ended = true;
    stop?.();
  };
}

export type { Unlisten };
