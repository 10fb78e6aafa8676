import type { Theme } from "./defaults";

const KEY = "theme";
const DARK_QUERY = "(prefers-color-scheme: dark)";

function storedTheme(): Theme {
  try {
    const v = window.localStorage.getItem(KEY);
    return v === "light" || v === "dark" || v === "system" ? v : "system";
  } catch {
    return "system";
  }
}

function systemDark(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia(DARK_QUERY).matches;
}

export function applyTheme(theme: Theme): void {
  const dark = theme === "dark" || (theme === "system" && systemDark());
  document.documentElement.classList.toggle("dark", dark);
  try {
    window.localStorage.setItem(KEY, theme);
  } catch {
    // a failing storage only loses the early copy of the theme
  }
}

// Runs once before the first render, so the page never flashes the other theme.
export function initTheme(): void {
  applyTheme(storedTheme());
  if (typeof window.matchMedia !== "function") return;
  window.matchMedia(DARK_QUERY).addEventListener("change", () => {
    if (storedTheme() === "system") applyTheme("system");
  });
}
