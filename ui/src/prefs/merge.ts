import { DEFAULT_PREFS, type Prefs } from "./defaults";

// The stored record laid over the defaults key by key: a stored value
// replaces the default whole, a missing or null one keeps the default, and
// keys the page does not know are kept as they are.
export function mergePrefs(stored: unknown): Prefs {
  const merged: Record<string, unknown> = { ...DEFAULT_PREFS };
  if (stored === null || typeof stored !== "object" || Array.isArray(stored)) return merged as Prefs;
  for (const [key, value] of Object.entries(stored as Record<string, unknown>)) {
    if (value === null && key in DEFAULT_PREFS) continue;
    merged[key] = value;
  }
  return merged as Prefs;
}
