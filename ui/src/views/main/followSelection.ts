// After j or k: the selected row comes into view and, when the keyboard is
// in the list or nowhere in particular, takes the focus, so that a screen
// reader announces it. Focus in the reader or a field stays where it is.
export function followSelection(threadId: string): void {
  const row = document.querySelector<HTMLElement>(`[data-thread-id="${CSS.escape(threadId)}"]`);
  if (!row) return;
  row.scrollIntoView({ block: "nearest" });
  const active = document.activeElement;
  const listbox = row.closest('[role="listbox"]');
  if (!active || active === document.body || (listbox && listbox.contains(active))) row.focus({ preventScroll: true });
}
