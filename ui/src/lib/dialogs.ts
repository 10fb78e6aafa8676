// The shell's file dialogs and its clipboard picture. A cancelled dialog
// gives an empty list or null.
import { clipboardImage, imagesDialog, openDialog, saveDialog, type ShellImage } from "./shell";

export async function pickFiles(): Promise<string[]> {
  const chosen = await openDialog({ multiple: true, directory: false });
  if (chosen === null || chosen === undefined) return [];
  return Array.isArray(chosen) ? chosen : [chosen];
}

export async function pickSavePath(defaultPath: string): Promise<string | null> {
  const chosen = await saveDialog({ defaultPath });
  return chosen ? chosen : null;
}

// A picture the shell read, as the file the editor inserts; an unreadable
// one becomes an empty picture file, which fails to load and is reported by
// its name.
export function imageFile(img: ShellImage): File {
  const comma = img.data_url.indexOf(",");
  const base64 = img.data_url.slice(0, comma).endsWith(";base64") ? img.data_url.slice(comma + 1) : "";
  const text = comma >= 0 && base64 ? atob(base64) : "";
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  return new File([bytes], img.name, { type: text ? img.type : "image/x-unreadable" });
}

export async function pickImages(): Promise<File[]> {
  const chosen = await imagesDialog();
  return (chosen ?? []).map(imageFile);
}

// The clipboard's picture where the engine gave the page none.
export async function pastedImage(): Promise<File | null> {
  const img = await clipboardImage();
  return img ? imageFile(img) : null;
}
