import { useCallback, useEffect, useRef, useState } from "react";

export const CONFIRM_MS = 4_000;

// The second press of an irreversible action: arm() makes the button ask
// for CONFIRM_MS, disarm() ends that at once.
export function useArmed() {
  const [armed, setArmed] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const stop = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };
  const arm = useCallback(() => {
    stop();
    setArmed(true);
    timer.current = setTimeout(() => {
      timer.current = null;
      setArmed(false);
    }, CONFIRM_MS);
  }, []);
  const disarm = useCallback(() => {
    stop();
    setArmed(false);
  }, []);
  useEffect(() => stop, []);
  return { armed, arm, disarm };
}
