// The shell's two file dialogs. A cancelled dialog gives an empty list or null.
import { openDialog, saveDialog } from "./shell";

export async function pickFiles(): Promise<string[]> {
  const chosen = await openDialog({ multiple: true, directory: false });
  if (chosen === null || chosen === undefined) return [];
  return Array.isArray(chosen) ? chosen : [chosen];
}

export async function pickSavePath(defaultPath: string): Promise<string | null> {
  const chosen = await saveDialog({ defaultPath });
  return chosen ? chosen : null;
}
