// The update notice's state: what the core offers, the running mark and the
// toasts of a background update.
import { useEffect, useRef, useState } from "react";
import { toast } from "@/components/ui/toaster";
import { commandApi } from "@/lib/commandApi";
import { errorText } from "@/lib/errors";
import { subscribe } from "@/lib/events";
import type { UpdateInfo } from "@/lib/types";
import { lastLines } from "./updateRules";

export interface Updater {
  update: UpdateInfo | null;
  updating: boolean;
  runUpdate: () => Promise<void>;
}

// A failed check gives no notice: the core already answers "nothing newer"
// when the online source cannot be reached.
const check = (set: (u: UpdateInfo) => void) => commandApi.checkUpdate().then(set, () => {});

export function useUpdater(): Updater {
  const [update, setUpdate] = useState<UpdateInfo | null>(null);
  const [updating, setUpdating] = useState(false);
  const running = useRef(false);

  const stopped = () => {
    running.current = false;
    setUpdating(false);
  };

  const runUpdate = async () => {
    if (running.current) return;
    running.current = true;
    setUpdating(true);
    try {
      await commandApi.runUpdate();
      toast.loading("Atnaujinama fone…", {
        id: "update",
        description: "Užtruks 1–3 min. Galite dirbti toliau – programa persikraus pati.",
        duration: Infinity,
      });
    } catch (e) {
      stopped();
      toast.error(errorText(e));
    }
  };

  useEffect(() => {
    let live = true;
    void check((u) => live && setUpdate(u));
    const onFocus = () => void check(setUpdate);
    window.addEventListener("focus", onFocus);
    const ends = [
      subscribe("update-available", (u) => setUpdate(u)),
      subscribe("update-failed", (payload) => {
        stopped();
        toast.error("Atnaujinti nepavyko", {
          id: "update",
          description: lastLines(typeof payload === "string" ? payload : String(payload ?? "")),
          duration: 20_000,
          action: { label: "Žurnalas", onClick: () => void commandApi.openUpdateLog().catch(() => {}) },
        });
      }),
    ];
    return () => {
      live = false;
      window.removeEventListener("focus", onFocus);
      ends.forEach((end) => end());
    };
  }, []);

  return { update, updating, runUpdate };
}
