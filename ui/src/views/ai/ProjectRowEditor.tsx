import { Trash2 } from "lucide-react";
import { Button } from "@/components/ui/button";
import { Input } from "@/components/ui/input";
import type { ProjectRow } from "./projectsRules";

export interface ProjectRowEditorProps {
  row: ProjectRow;
  onChange: (row: ProjectRow) => void;
  onRemove: () => void;
}

export function ProjectRowEditor({ row, onChange, onRemove }: ProjectRowEditorProps) {
  return (
    <li className="flex items-start gap-2 rounded-lg border p-3" data-project-row="">
      <div className="grid min-w-0 flex-1 gap-2">
        <Input
          value={row.name}
          placeholder="Pavadinimas"
          aria-label="Pavadinimas"
          className="h-8 font-medium"
          onChange={(e) => onChange({ ...row, name: e.target.value })}
        />
        <Input
          value={row.description}
          placeholder="Apie ką projektas, kas rašo (nebūtina)"
          aria-label="Aprašymas"
          className="h-8 text-xs"
          onChange={(e) => onChange({ ...row, description: e.target.value })}
        />
      </div>
      {row.id > 0 && <span className="mt-2 shrink-0 text-xs text-muted-foreground">{row.threads} gij.</span>}
      <Button variant="ghost" size="icon-sm" aria-label="Pašalinti" onClick={onRemove}>
        <Trash2 />
      </Button>
    </li>
  );
}
