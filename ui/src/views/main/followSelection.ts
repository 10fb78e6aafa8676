import { revealRow } from "@/views/list/listReveal";

// After j or k: the selected row comes into view and, when the keyboard is
// in the list or nowhere in particular, takes the focus, so that a screen
// reader announces it. Focus in the reader or a field stays where it is.
// A row the list has not drawn is scrolled into its range first.
export function followSelection(threadId: string): void {
  const row = findRow(threadId);
  if (row) {
    show(row);
  } else if (revealRow(threadId)) {
    requestAnimationFrame(() => {
      const drawn = findRow(threadId);
      if (drawn) show(drawn);
    });
  }
}

function findRow(threadId: string): HTMLElement | null {
  return document.querySelector<HTMLElement>(`[data-thread-id="${CSS.escape(threadId)}"]`);
}

function show(row: HTMLElement) {
  row.scrollIntoView({ block: "nearest" });
  const active = document.activeElement;
  const listbox = row.closest('[role="listbox"]');
  if (!active || active === document.body || (listbox && listbox.contains(active))) row.focus({ preventScroll: true });
}
