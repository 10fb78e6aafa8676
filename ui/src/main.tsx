import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { pointerEventsGuard } from "./lib/pointerEventsGuard";
import { PrefsProvider } from "./prefs/PrefsProvider";
import { initTheme } from "./prefs/theme";
import App from "./App";
import "./index.css";

// The order matters: the theme before anything is drawn, then the guard,
// then the page.
initTheme();
pointerEventsGuard();
const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <PrefsProvider>
        <App />
      </PrefsProvider>
    </StrictMode>,
  );
}
