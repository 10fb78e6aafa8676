import { commandApi } from "@/lib";
import { useEffect, useMemo, useSyncExternalStore } from "react";
import { DraftSaver, type DraftFields } from "./draftSaver";

export interface DraftAutosave {
  draftId: string | null;
  savedAt: number | null;
  // Waits for a save in flight and drops waiting ones; gives the draft id
  // that a send or a schedule must use.
  settle(): Promise<string | null>;
  clear(deleteServer?: boolean): void;
  // Takes an existing server draft as this editor's own, once its id is known.
  adopt(id: string | Promise<string | null>): void;
}

// The server draft of one editor (see DraftSaver for the rules).
export function useDraftAutosave(
  key: string,
  record: DraftFields,
  enabled: boolean,
  startingDraftId: string | null = null,
): DraftAutosave {
  const saver = useMemo(
    () =>
      new DraftSaver(
        key,
        {
          saveDraft: (input) => commandApi.saveDraft(input as never),
          deleteDraft: (id) => commandApi.deleteDraft(id),
        },
        startingDraftId,
      ),
    // The starting id only counts for a new key.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [key],
  );
  const state = useSyncExternalStore(saver.subscribe, () => saver.state());

  useEffect(() => {
    saver.update(record);
  });
  useEffect(() => {
    saver.edited(record, enabled);
    // Only these fields start the timer; the record is read when it fires.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [saver, enabled, record.body, record.subject, record.to, record.cc]);
  useEffect(() => () => saver.cancelTimer(), [saver]);

  return useMemo(
    () => ({
      draftId: state.draftId,
      savedAt: state.savedAt,
      settle: () => saver.settle(),
      clear: (deleteServer = true) => saver.clear(deleteServer),
      adopt: (id: string | Promise<string | null>) => (typeof id === "string" ? saver.adopt(id) : saver.adoptWhen(id)),
    }),
    [saver, state],
  );
}
