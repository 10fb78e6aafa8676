// Stand-in until the projects dialog lands.
import type { Project } from "@/lib/types";

export interface ProjectsDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  projects: Project[];
  onSaved: (projects: Project[]) => void;
}

export function ProjectsDialog(_props: ProjectsDialogProps) {
  return null;
}
