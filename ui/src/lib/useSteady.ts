import { useLayoutEffect, useRef, useState } from "react";

// eslint-disable-next-line @typescript-eslint/no-explicit-any
type Procedures = Record<string, (...args: any[]) => unknown>;

// The same procedures on every render, each calling the one of the last
// drawn render: a memoised part given them redraws for its data alone. For
// handlers of events, not for use while drawing.
export function useSteady<T extends Procedures>(procedures: T): T {
  const latest = useRef(procedures);
  useLayoutEffect(() => {
    latest.current = procedures;
  });
  const [steady] = useState(() => {
    const out: Procedures = {};
    for (const name of Object.keys(procedures)) out[name] = (...args) => latest.current[name](...args);
    return out as T;
  });
  return steady;
}
