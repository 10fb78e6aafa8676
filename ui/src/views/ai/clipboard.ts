// Puts a text on the clipboard. The web view may refuse the asynchronous
// clipboard (no permission, or no secure context): the old copy command on
// a hidden text area is the fallback. The area goes into `host` (the open
// dialog), since a dialog's focus trap would pull focus back from an
// element outside it and leave nothing selected.
export async function copyText(text: string, host: HTMLElement = document.body): Promise<void> {
  try {
    if (!navigator.clipboard?.writeText) throw new Error("no clipboard");
    await navigator.clipboard.writeText(text);
  } catch {
    if (!copyWithCommand(text, host)) throw new Error("copy refused");
  }
}

function copyWithCommand(text: string, host: HTMLElement): boolean {
  const back = document.activeElement instanceof HTMLElement ? document.activeElement : null;
  const area = document.createElement("textarea");
  area.value = text;
  area.readOnly = true;
  area.setAttribute("aria-hidden", "true");
  area.style.position = "fixed";
  area.style.top = "0";
  area.style.left = "0";
  area.style.opacity = "0";
  host.append(area);
  try {
    area.focus();
    area.select();
    return document.execCommand("copy");
  } catch {
    return false;
  } finally {
    area.remove();
    back?.focus();
  }
}
