// Rules of the signature editor that need no page: fonts, sizes, links.
export const SIGNATURE_FONTS: Array<{ value: string; label: string }> = [
  { value: "", label: "Šriftas" },
  { value: "Arial, Helvetica, sans-serif", label: "Arial" },
  { value: "Aptos, Calibri, Arial, sans-serif", label: "Aptos" },
  { value: "Calibri, Arial, sans-serif", label: "Calibri" },
  { value: "Helvetica, Arial, sans-serif", label: "Helvetica" },
  { value: "Verdana, Geneva, sans-serif", label: "Verdana" },
  { value: "Georgia, serif", label: "Georgia" },
];

export const SIGNATURE_SIZES: Array<{ value: string; label: string }> = [
  { value: "", label: "Dydis" },
  { value: "12px", label: "Mažas" },
  { value: "13px", label: "Normalus" },
  { value: "14px", label: "Didesnis" },
  { value: "16px", label: "Didelis" },
];

const KEPT_SCHEMES = /^(?:https?|mailto|tel):/i;

// What a typed link becomes: null for blank text, known schemes unchanged,
// anything else as an https address.
export function linkHref(text: string): string | null {
  const t = text.trim();
  if (t === "") return null;
  return KEPT_SCHEMES.test(t) ? t : `https://${t}`;
}

export const PICTURE_MIN = 16;
export const PICTURE_MAX = 600;

export function pictureWidth(value: number): number {
  return Math.min(PICTURE_MAX, Math.max(PICTURE_MIN, Math.round(value)));
}

// Sources that were not brought over (local files of the copying program).
export function isLocalPicture(src: string): boolean {
  return !/^(?:https?|data):/i.test(src);
}
