// Selection and clipboard helpers of the signature editor's editing area.
import { PICTURE_MIN, pictureWidth } from "./signatureRules";

export const SELECTED_CLASS = "selected";

export function rangeInside(area: HTMLElement): Range | null {
  const sel = window.getSelection();
  if (!sel || sel.rangeCount === 0) return null;
  const r = sel.getRangeAt(0);
  return area.contains(r.commonAncestorContainer) ? r.cloneRange() : null;
}

// Puts the remembered selection back (or the caret at the end) so that a
// toolbar action works where the user was.
export function restoreRange(area: HTMLElement, range: Range | null) {
  area.focus();
  const sel = window.getSelection();
  if (!sel) return;
  sel.removeAllRanges();
  if (range && area.contains(range.commonAncestorContainer)) sel.addRange(range);
  else {
    const end = document.createRange();
    end.selectNodeContents(area);
    end.collapse(false);
    sel.addRange(end);
  }
}

// The area's HTML as reported: no selection mark; a lone line break is empty.
export function reportedHtml(area: HTMLElement): string {
  const copy = area.cloneNode(true) as HTMLElement;
  for (const img of copy.querySelectorAll(`img.${SELECTED_CLASS}`)) {
    img.classList.remove(SELECTED_CLASS);
    if (img.getAttribute("class") === "") img.removeAttribute("class");
  }
  const html = copy.innerHTML;
  return /^\s*<br\s*\/?>\s*$/i.test(html) ? "" : html;
}

export function setPictureWidth(img: HTMLImageElement, value: number): number {
  const w = pictureWidth(value);
  img.setAttribute("width", String(w));
  img.removeAttribute("height");
  img.style.width = `${w}px`;
  img.style.height = "auto";
  img.style.maxWidth = "none";
  return w;
}

export function shownWidth(img: HTMLImageElement): number {
  return Math.max(PICTURE_MIN, Math.round(Number(img.getAttribute("width")) || img.getBoundingClientRect().width || img.naturalWidth));
}

export function readDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });
}

export function clipboardImages(data: DataTransfer): File[] {
  const files = [...data.files].filter((f) => f.type.startsWith("image/"));
  if (files.length > 0) return files;
  return [...data.items].filter((i) => i.kind === "file" && i.type.startsWith("image/")).map((i) => i.getAsFile()).filter((f): f is File => f !== null);
}
