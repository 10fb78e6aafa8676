// What the main window does with a saved list of projects: keep it, leave
// a project folder that is gone, and have the threads sorted into the new
// list with a toast that follows the sorting.
import { toast } from "@/components/ui/toaster";
import { commandApi } from "@/lib/commandApi";
import { errorText } from "@/lib/errors";
import { aiFailure } from "./aiFailure";
import type { Project } from "@/lib/types";
import { assignLimit, folderGone } from "./projectsRules";

export interface ProjectsSavedContext {
  // Whether there were no projects before this save.
  hadNone: boolean;
  folder: string;
  setProjects: (projects: Project[]) => void;
  close: () => void;
  toInbox: () => void;
  reloadList: () => Promise<unknown>;
}

export async function afterProjectsSaved(saved: Project[], reassign: boolean, ctx: ProjectsSavedContext): Promise<void> {
  ctx.setProjects(saved);
  ctx.close();
  if (folderGone(ctx.folder, saved)) ctx.toInbox();
  if (saved.length === 0) return;
  const id = toast.loading("AI skirsto laiškus pagal projektus…", { duration: Infinity });
  try {
    const n = await commandApi.assignProjects(assignLimit(ctx.hadNone, reassign));
    await Promise.all([
      ctx.reloadList().catch(() => {}),
      commandApi.listProjects().then(ctx.setProjects, () => {}),
    ]);
    toast.success(`Suskirstyta: ${n} gij.`, { id, duration: 3000 });
  } catch (e) {
    const failure = aiFailure(errorText(e));
    toast.error(failure.text, { id, duration: 8000, description: failure.detail || undefined });
  }
}
