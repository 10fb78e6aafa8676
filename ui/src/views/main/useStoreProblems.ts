// The mailboxes whose stores cannot be used, as the core found them at start
// and since ("store-problem"), less those the user put off in this run.
import { useEffect, useState } from "react";
import { commandApi } from "@/lib/commandApi";
import { subscribe } from "@/lib/events";
import type { StoreProblem } from "@/lib/types";
import { shownProblems } from "./storeProblems";

export function useStoreProblems() {
  const [all, setAll] = useState<StoreProblem[]>([]);
  const [putOff, setPutOff] = useState<ReadonlySet<string>>(() => new Set());

  const reload = () => commandApi.storeProblems().then(setAll, () => {});

  useEffect(() => {
    void reload();
    return subscribe("store-problem", () => void reload());
  }, []);

  return {
    problems: shownProblems(all, putOff),
    putOff: (id: string) => setPutOff((s) => new Set(s).add(id)),
    reload,
  };
}
