import { StrictMode } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { pointerEventsGuard } from "./lib/pointerEventsGuard";
import { PrefsProvider } from "./prefs/PrefsProvider";
import { initTheme } from "./prefs/theme";
import App from "./App";
import { askFirstPage } from "./views/main/firstPage";
import "./index.css";

// The order matters: the theme before anything is drawn, then the guard,
// then the inbox's first page (read by the window before the page loaded,
// or asked for now, so that the list's first reload finds it on its way
// while the window is drawn), then the page.
initTheme();
pointerEventsGuard();
if (typeof window.__TB_SHELL__?.invoke === "function") void askFirstPage();
const root = document.getElementById("root");
if (root) {
  // The root may hold the window's copy of its start (inert, drawn before
  // this script ran): the first render replaces it in one go, and only
  // then does the window take input.
  flushSync(() =>
    createRoot(root).render(
      <StrictMode>
        <PrefsProvider>
          <App />
        </PrefsProvider>
      </StrictMode>,
    ),
  );
  root.removeAttribute("inert");
}
