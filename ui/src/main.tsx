import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { pointerEventsGuard } from "./lib/pointerEventsGuard";
import { PrefsProvider } from "./prefs/PrefsProvider";
import { initTheme } from "./prefs/theme";
import App from "./App";
import { askFirstPage } from "./views/main/firstPage";
import "./index.css";

// The longest the first drawing waits for the inbox's first page.
const FIRST_PAGE_WAIT_MS = 250;

// The order matters: the theme before anything is drawn, then the guard,
// then the page, drawn once the inbox's first page is in (or after a short
// wait): the window's first paint shows the rows.
initTheme();
pointerEventsGuard();
const root = document.getElementById("root");
if (root) {
  const asked = typeof window.__TB_SHELL__?.invoke === "function" ? askFirstPage() : Promise.resolve();
  void Promise.race([asked, new Promise((r) => setTimeout(r, FIRST_PAGE_WAIT_MS))]).then(() => draw(root));
}

function draw(root: HTMLElement) {
  createRoot(root).render(
    <StrictMode>
      <PrefsProvider>
        <App />
      </PrefsProvider>
    </StrictMode>,
  );
}
