export { DEFAULT_PREFS, DEFAULT_QUICK_REPLIES, type Prefs, type PrefsRecord, type Theme } from "./defaults";
export { mergePrefs } from "./merge";
export { applyTheme, initTheme } from "./theme";
export { PrefsProvider } from "./PrefsProvider";
export { usePrefs } from "./usePrefs";
export type { PrefsValue, SetPref } from "./context";
