import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { commandApi } from "@/lib/commandApi";
import { DEFAULT_PREFS, type Prefs } from "./defaults";
import { PrefsContext, type SetPref } from "./context";
import { mergePrefs } from "./merge";
import { applyTheme } from "./theme";

export function PrefsProvider({ children }: { children: ReactNode }) {
  const [prefs, setPrefs] = useState<Prefs>(DEFAULT_PREFS);
  const current = useRef(prefs);

  useEffect(() => {
    let live = true;
    commandApi.getPrefs().then(
      (stored) => {
        if (!live) return;
        const merged = mergePrefs(stored);
        current.current = merged;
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
    setPrefs(next);
  }, []);

  const value = useMemo(() => ({ prefs, setPref }), [prefs, setPref]);
  return <PrefsContext.Provider value={value}>{children}</PrefsContext.Provider>;
}
