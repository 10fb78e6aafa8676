// Redraws a pasted image at the size it is sent at.
import { reencodePlan } from "./images";
import type { EditorImage } from "./editorText";

const JPEG_QUALITY = 0.85;

export function loadImage(src: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error("load"));
    img.src = src;
  });
}

export async function encodeForSending(img: EditorImage): Promise<string> {
  const plan = reencodePlan(img);
  if (!plan) return img.src;
  const el = await loadImage(img.src);
  const canvas = document.createElement("canvas");
  canvas.width = plan.width;
  canvas.height = plan.height;
  const ctx = canvas.getContext("2d");
  if (!ctx) return img.src;
  if (plan.type === "image/jpeg") {
    ctx.fillStyle = "#ffffff";
    ctx.fillRect(0, 0, plan.width, plan.height);
  }
  ctx.drawImage(el, 0, 0, plan.width, plan.height);
  return plan.type === "image/jpeg" ? canvas.toDataURL("image/jpeg", JPEG_QUALITY) : canvas.toDataURL("image/png");
}
