// The sidebar's folders and the list column's title.
import type { Counts, Label, Project } from "@/lib/types";

export interface FolderDef {
  id: string;
  name: string;
  muted?: boolean;
}

export const FOLDERS: FolderDef[] = [
  { id: "inbox", name: "Gautieji" },
  { id: "unread", name: "Neperskaityti" },
  { id: "starred", name: "Pažymėti" },
  { id: "sent", name: "Išsiųsti" },
  { id: "drafts", name: "Juodraščiai", muted: true },
  { id: "snoozed", name: "Atidėti", muted: true },
  { id: "scheduled", name: "Suplanuoti", muted: true },
  { id: "all", name: "Visi laiškai" },
  { id: "trash", name: "Šiukšlinė" },
];

const isCategory = (folder: string) => folder.startsWith("cat:");

// The number beside a folder; null shows nothing.
export function folderCount(id: string, counts: Counts | null): number | null {
  if (!counts) return null;
  const n = id === "inbox" ? counts.inbox_unread : counts.folders[id];
  return n ? n : null;
}

export function folderActive(id: string, folder: string, remoteShown: boolean): boolean {
  if (remoteShown) return false;
  return id === folder || (id === "inbox" && isCategory(folder));
}

export function listTitle(folder: string, remoteShown: boolean, projects: Project[], labels: Label[]): string {
  if (remoteShown) return "Paieška";
  if (folder.startsWith("project:")) {
    const id = Number(folder.slice("project:".length));
    return projects.find((p) => p.id === id)?.name ?? "Projektas";
  }
  if (folder.startsWith("label:")) {
    const id = folder.slice("label:".length);
    return labels.find((l) => l.id === id)?.name ?? "Žyma";
  }
  const id = isCategory(folder) ? "inbox" : folder;
  return FOLDERS.find((f) => f.id === id)?.name ?? "Gautieji";
}
