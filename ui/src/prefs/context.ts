import { createContext } from "react";
import { DEFAULT_PREFS, type Prefs, type PrefsRecord } from "./defaults";

export type SetPref = <K extends keyof PrefsRecord>(key: K, value: PrefsRecord[K]) => void;

export interface PrefsValue {
  prefs: Prefs;
  setPref: SetPref;
  // The preferences as the store holds them (null before any were saved).
  stored: unknown;
}

export const PrefsContext = createContext<PrefsValue>({ prefs: DEFAULT_PREFS, setPref: () => {}, stored: null });
