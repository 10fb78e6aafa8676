// One synchronisation at a time, and the sorting that follows a sync that
// brought something: auto-categorisation and project assignment, neither awaited.
import { useRef, useState } from "react";
import { commandApi } from "@/lib/commandApi";
import type { Project } from "@/lib/types";
import type { MailList } from "./useMailList";
import { syncFailureStatus, syncOutcome } from "./syncRules";

export interface SyncDeps {
  list: MailList;
  setStatus: (text: string) => void;
  // Read when the answer comes, which may be before the next render.
  hasProjects: () => boolean;
  setProjects: (p: Project[]) => void;
}

export function useSync(deps: SyncDeps) {
  const [syncing, setSyncing] = useState(false);
  const running = useRef(false);
  const categorizing = useRef(false);
  const assigning = useRef(false);
  const now = useRef(deps);
  now.current = deps;

  const reloadList = () => now.current.list.reload().catch(() => {});

  // Background sorting fails silently: the mail itself is already in.
  const autoCategorize = async () => {
    if (categorizing.current) return;
    categorizing.current = true;
    try {
      const s = await commandApi.getSettings();
      if (s.auto_categorize && (await commandApi.categorizeInbox()) > 0) void reloadList();
    } catch {
      // left unsorted until the next sync
    } finally {
      categorizing.current = false;
    }
  };

  const assignProjects = async () => {
    if (assigning.current) return;
    assigning.current = true;
    let n = 0;
    try {
      n = await commandApi.assignProjects(40);
    } catch {
      n = 0;
    } finally {
      assigning.current = false;
    }
    if (n > 0) {
      void reloadList();
      commandApi.listProjects().then(now.current.setProjects, () => {});
    }
  };

  const runSync = async (quiet: boolean) => {
    if (running.current) return;
    running.current = true;
    setSyncing(true);
    if (!quiet) now.current.setStatus("Sinchronizuojama…");
    try {
      const result = await commandApi.sync();
      const outcome = syncOutcome(result, quiet, new Date());
      if (outcome.reload) void reloadList();
      if (outcome.sort) {
        void autoCategorize();
        if (now.current.hasProjects()) void assignProjects();
      }
      if (outcome.status !== null) now.current.setStatus(outcome.status);
    } catch (e) {
      const text = syncFailureStatus(e, quiet);
      if (text !== null) now.current.setStatus(text);
    } finally {
      running.current = false;
      setSyncing(false);
    }
  };

  return { syncing, runSync };
}
