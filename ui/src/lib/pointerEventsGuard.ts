// A popup that closes badly can leave `pointer-events: none` on the body,
// which makes the whole page unclickable. The guard removes that style
// whenever no popup is open, and remembers whether a popup was open when
// Escape went down (so the main window can ignore the Escape that closed it).

// The message list is a list box too, but no popup: it stands on the page.
const POPUP =
  '[role="menu"], [role="listbox"]:not([data-message-list]), [role="dialog"], [role="alertdialog"], [data-radix-popper-content-wrapper]';

let escapeHadPopup = false;
let installed: (() => void) | null = null;

export function popupOpen(doc: Document = document): boolean {
  return doc.querySelector(POPUP) !== null;
}

export function checkPointerEvents(doc: Document = document): void {
  const body = doc.body;
  if (body && body.style.pointerEvents === "none" && !popupOpen(doc)) body.style.removeProperty("pointer-events");
}

// Whether a popup was open when the last Escape went down.
export function escapeClosedPopup(): boolean {
  return escapeHadPopup;
}

export function pointerEventsGuard(doc: Document = document): () => void {
  if (installed) return installed;
  const win = doc.defaultView ?? window;
  const check = () => checkPointerEvents(doc);
  const timers = new Set<number>();
  const later = (ms: number) => {
    const t = win.setTimeout(() => {
      timers.delete(t);
      check();
    }, ms);
    timers.add(t);
  };
  const onKey = (e: KeyboardEvent) => {
    if (e.key === "Escape") escapeHadPopup = popupOpen(doc);
  };
  const observer = new MutationObserver(() => {
    later(250);
    later(1000);
  });
  if (doc.body) observer.observe(doc.body, { attributes: true, attributeFilter: ["style"] });
  doc.addEventListener("pointerdown", check, true);
  doc.addEventListener("keydown", onKey, true);
  const interval = win.setInterval(check, 2000);
  installed = () => {
    observer.disconnect();
    doc.removeEventListener("pointerdown", check, true);
    doc.removeEventListener("keydown", onKey, true);
    win.clearInterval(interval);
    for (const t of timers) win.clearTimeout(t);
    installed = null;
  };
  return installed;
}
