import { useState } from "react";
import { errorText } from "@/lib/errors";

// One of the AI section's buttons: a busy flag and its own hint line.
export function useAiAction<T>(run: () => Promise<T>, done: (value: T) => string, startHint?: string) {
  const [busy, setBusy] = useState(false);
  const [hint, setHint] = useState<string | null>(null);
  const start = async () => {
    setBusy(true);
    if (startHint) setHint(startHint);
    try {
      setHint(done(await run()));
    } catch (e) {
      setHint(`✗ ${errorText(e)}`);
    } finally {
      setBusy(false);
    }
  };
  return { busy, hint, setHint, start };
}
