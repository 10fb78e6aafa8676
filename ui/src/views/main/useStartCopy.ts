// Keeps the window's copy of its start up to date (see startCopy.ts): once
// the window has shown the start unchanged for a moment, after a paint, and
// only when the copy differs from the one last kept.
import { afterNextPaint } from "@/lib/afterPaint";
import { keepStartView } from "@/lib/shell";
import { useEffect, useState } from "react";

import { startRecord, type StartData } from "./startCopy";

// How long the start must stay as it is before it is kept: a sync's
// changes and the reads after it come in a burst.
export const START_SETTLE_MS = 1500;

let lastKept = "";

export function useStartCopy(data: StartData | null, theme: string) {
  const [size, setSize] = useState(0);
  useEffect(() => {
    const resized = () => setSize((n) => n + 1);
    window.addEventListener("resize", resized);
    return () => window.removeEventListener("resize", resized);
  }, []);

  useEffect(() => {
    if (!data) return;
    let cancel = () => {};
    const timer = window.setTimeout(() => {
      cancel = afterNextPaint(() => {
        const record = startRecord(data, theme);
        if (!record) return;
        const text = JSON.stringify(record);
        if (text === lastKept) return;
        lastKept = text;
        keepStartView(record).catch(() => {
          if (lastKept === text) lastKept = "";
        });
      });
    }, START_SETTLE_MS);
    return () => {
      window.clearTimeout(timer);
      cancel();
    };
  }, [data, theme, size]);
}
