import { useContext } from "react";
import { PrefsContext, type PrefsValue } from "./context";

// The current preferences and setPref; outside a provider the defaults and
// a setPref that does nothing.
export function usePrefs(): PrefsValue {
  return useContext(PrefsContext);
}
