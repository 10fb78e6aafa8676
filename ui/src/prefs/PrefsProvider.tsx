import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { commandApi } from "@/lib/commandApi";
import { DEFAULT_PREFS, type Prefs } from "./defaults";
import { PrefsContext, type SetPref } from "./context";
import { mergePrefs } from "./merge";
import { applyTheme } from "./theme";
import { startParts } from "@/views/main/firstPage";

export function PrefsProvider({ children }: { children: ReactNode }) {
  // The stored preferences the window read before the page loaded, so the
  // first render is drawn with them (a compact list's rows are lower);
  // they are read again all the same.
  const [start] = useState(() => startParts().prefs);
  const [prefs, setPrefs] = useState<Prefs>(() => (start === undefined ? DEFAULT_PREFS : mergePrefs(start)));
  // What the store holds, as get_prefs answers it.
  const [stored, setStored] = useState<unknown>(start ?? null);
  const current = useRef(prefs);

  useEffect(() => {
    let live = true;
    commandApi.getPrefs().then(
      (answer) => {
        if (!live) return;
        const merged = mergePrefs(answer);
        current.current = merged;
        setStored(answer);
        setPrefs(merged);
        applyTheme(merged.theme);
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);

  const setPref = useCallback<SetPref>((key, value) => {
    const next = { ...current.current, [key]: value } as Prefs;
    if (key === "theme") applyTheme(value as Prefs["theme"]);
    commandApi.savePrefs(next).catch(() => {});
    current.current = next;
    setStored(next);
    setPrefs(next);
  }, []);

  const value = useMemo(() => ({ prefs, setPref, stored }), [prefs, setPref, stored]);
  return <PrefsContext.Provider value={value}>{children}</PrefsContext.Provider>;
}
