// Names, sizes and the sending form of images pasted into a body.
import { displayWidth, imageToken, type EditorImage } from "./editorText";

export const IMAGE_SIZES: ReadonlyArray<{ label: string; width: number }> = [
  { label: "Mažas", width: 240 },
  { label: "Vidutinis", width: 480 },
  { label: "Didelis", width: 800 },
  { label: "Originalas", width: 0 },
];

export const DEFAULT_SHOWN_WIDTH = 480;
const UNCHANGED_BELOW = 600_000;

// The sizes offered for an image, and which of them is the current one.
export function sizeChoices(img: Pick<EditorImage, "w" | "width">) {
  const shown = displayWidth(img);
  return IMAGE_SIZES.filter((s) => s.width === 0 || s.width < img.w).map((s) => ({
    ...s,
    current: s.width === 0 ? shown === img.w : s.width === shown,
  }));
}

// A clipboard image arrives as "image.png": it gets a Lithuanian name.
export function baseImageName(fileName: string, type: string): string {
  let name = fileName;
  if (name === "" || /^image\.[A-Za-z]+$/.test(name)) {
    const sub = type.split("/")[1] ?? "";
    name = `paveikslelis.${sub || "png"}`;
  }
  return name.replace(/[[\]\r\n]/g, "");
}

// " 2", " 3", … before the extension until the name is not in `used`.
export function uniqueName(name: string, used: Set<string>): string {
  if (!used.has(name)) return name;
  const dot = name.lastIndexOf(".");
  const base = dot > 0 ? name.slice(0, dot) : name;
  const ext = dot > 0 ? name.slice(dot) : "";
  for (let n = 2; ; n++) {
    const candidate = `${base} ${n}${ext}`;
    if (!used.has(candidate)) return candidate;
  }
}

export function newImage(name: string, src: string, w: number, h: number): EditorImage {
  return { token: imageToken(name), name, src, w, h, width: w > DEFAULT_SHOWN_WIDTH ? DEFAULT_SHOWN_WIDTH : 0 };
}

export interface Reencode {
  width: number;
  height: number;
  type: "image/png" | "image/jpeg";
}

// How an image is sent: null keeps its data unchanged.
export function reencodePlan(img: Pick<EditorImage, "src" | "w" | "h" | "width">): Reencode | null {
  if (img.src.startsWith("data:image/gif")) return null;
  const shown = displayWidth(img);
  if (shown === img.w && img.src.length < UNCHANGED_BELOW) return null;
  const width = Math.min(img.w, 2 * shown);
  const height = Math.round((img.h * width) / img.w);
  return { width, height, type: img.src.startsWith("data:image/png") ? "image/png" : "image/jpeg" };
}

// The width sent with an image: its display width when narrower; at its
// natural size none, so the recipient shows it as it is.
export function sentWidth(img: Pick<EditorImage, "w" | "width">): number | null {
  const shown = displayWidth(img);
  return shown < img.w ? shown : null;
}

// The pictures of a paste: its files, or else its items, where engines that
// leave the file list empty put them.
export function pastedFiles(data: Pick<DataTransfer, "files" | "items">): File[] {
  const isImage = (f: File | null): f is File => f !== null && f.type.startsWith("image/");
  const files = Array.from(data.files ?? []).filter(isImage);
  if (files.length > 0) return files;
  return Array.from(data.items ?? [])
    .filter((i) => i.kind === "file" && i.type.startsWith("image/"))
    .map((i) => i.getAsFile())
    .filter(isImage);
}
