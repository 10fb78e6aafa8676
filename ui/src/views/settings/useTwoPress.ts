import { useEffect, useState } from "react";

export const CONFIRM_MS = 4000;

// A press arms the action for 4 s; a second press within that time runs it.
export function useTwoPress(run: () => void): { armed: boolean; press: () => void } {
  const [armed, setArmed] = useState(false);
  useEffect(() => {
    if (!armed) return;
    const timer = window.setTimeout(() => setArmed(false), CONFIRM_MS);
    return () => window.clearTimeout(timer);
  }, [armed]);
  return {
    armed,
    press() {
      if (armed) {
        setArmed(false);
        run();
      } else setArmed(true);
    },
  };
}
