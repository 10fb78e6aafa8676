// Rules of the projects dialog: its rows, what is saved, the merging of the
// AI's suggestions and how many threads are sorted after a save.
import type { Project, SuggestedProject } from "@/lib/types";

export type ProjectRow = Project;

export const newRow = (name = "", description = ""): ProjectRow => ({ id: 0, name, description, threads: 0 });

const nameKey = (name: string) => name.trim().toLowerCase();

export const rowsToSave = (rows: ProjectRow[]) => rows.filter((r) => r.name.trim() !== "");

// Suggestions as new rows. Replacing takes them all; appending skips a
// name already among the rows (or added just before), whatever its case
// and surrounding blanks.
export function withSuggestions(rows: ProjectRow[], suggestions: SuggestedProject[], replace: boolean): ProjectRow[] {
  const made = suggestions.map((s) => newRow(s.name, s.description));
  if (replace) return made;
  const seen = new Set(rows.map((r) => nameKey(r.name)));
  const added: ProjectRow[] = [];
  for (const row of made) {
    const key = nameKey(row.name);
    if (seen.has(key)) continue;
    seen.add(key);
    added.push(row);
  }
  return [...rows, ...added];
}

// The first sorting and a full re-sort look at more threads than a change
// of the list does.
export function assignLimit(hadNone: boolean, reassign: boolean): number {
  return hadNone || reassign ? 200 : 60;
}

// Whether the open folder shows a project that the saved list no longer has.
export function folderGone(folder: string, projects: Project[]): boolean {
  if (!folder.startsWith("project:")) return false;
  const id = Number(folder.slice("project:".length));
  return !projects.some((p) => p.id === id);
}
