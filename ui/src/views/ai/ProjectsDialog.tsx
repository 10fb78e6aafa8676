// Edits the projects that the AI sorts threads into, and lets the AI
// suggest them. With no projects yet it opens with the AI's suggestions.
import { Plus, Sparkles } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { Button } from "@/components/ui/button";
import { Checkbox } from "@/components/ui/checkbox";
import {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
} from "@/components/ui/dialog";
import { Label } from "@/components/ui/label";
import { commandApi } from "@/lib/commandApi";
import { errorText } from "@/lib/errors";
import { AiFailureNote } from "./AiFailureNote";
import type { Project } from "@/lib/types";
import { ProjectRowEditor } from "./ProjectRowEditor";
import { newRow, rowsToSave, withSuggestions, type ProjectRow } from "./projectsRules";
import { Spinner } from "@/components/ui/spinner";

export interface ProjectsDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  projects: Project[];
  // The main window closes the dialog and sorts the threads.
  onSaved: (projects: Project[], reassign: boolean) => void;
}

export function ProjectsDialog({ open, onOpenChange, projects, onSaved }: ProjectsDialogProps) {
  const [rows, setRows] = useState<ProjectRow[]>([]);
  const [firstTime, setFirstTime] = useState(false);
  const [suggesting, setSuggesting] = useState(false);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState("");
  const [reassign, setReassign] = useState(false);
  // Answers that come back after the dialog was closed or opened anew are dropped.
  const opening = useRef(0);

  const suggest = async (replace: boolean) => {
    const t = opening.current;
    setSuggesting(true);
    setError("");
    try {
      const found = await commandApi.suggestProjects();
      if (t === opening.current) setRows((now) => withSuggestions(now, found, replace));
    } catch (e) {
      if (t === opening.current) setError(errorText(e));
    } finally {
      if (t === opening.current) setSuggesting(false);
    }
  };

  useEffect(() => {
    opening.current++;
    if (!open) return;
    const first = projects.length === 0;
    setFirstTime(first);
    setRows(projects.map((p) => ({ ...p })));
    setError("");
    setReassign(false);
    setSuggesting(false);
    setSaving(false);
    if (first) void suggest(true);
    // Only an opening copies the projects; later changes of the list do not reset the edits.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);

  const save = async () => {
    const t = opening.current;
    setSaving(true);
    setError("");
    try {
      const saved = await commandApi.saveProjects(rowsToSave(rows), reassign);
      // Stored even when the dialog was closed meanwhile: the window must know.
      onSaved(saved, reassign);
    } catch (e) {
      if (t === opening.current) setError(errorText(e));
    } finally {
      if (t === opening.current) setSaving(false);
    }
  };

  const setRow = (i: number, row: ProjectRow) => setRows((now) => now.map((r, j) => (j === i ? row : r)));
  const removeRow = (i: number) => setRows((now) => now.filter((_, j) => j !== i));
  // Removing every row of saved projects is a save too; rows left blank are not.
  const canSave = !saving && !suggesting && (rowsToSave(rows).length > 0 || (!firstTime && rows.length === 0));

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="flex max-h-[85vh] max-w-[42rem] flex-col">
        <DialogHeader>
          <DialogTitle>Projektai</DialogTitle>
          <DialogDescription>
            {!firstTime
              ? "Aprašymas padeda AI teisingai priskirti laiškus (pvz. klientas, siuntėjų domenai, temos)."
              : suggesting || (rows.length > 0 && !error)
                ? "AI peržiūrėjo laiškus ir pasiūlė projektus. Pervadinkite, ištrinkite ar pridėkite – tada laiškai bus suskirstyti."
                : "Pridėkite projektus – tada laiškai bus suskirstyti."}
          </DialogDescription>
        </DialogHeader>
        <div className="-mx-6 min-h-0 flex-1 overflow-y-auto overflow-x-hidden px-6">
          {suggesting && rows.length === 0 ? (
            <p className="flex items-center gap-2 py-8 text-sm text-muted-foreground">
              <Spinner className="size-4 text-ai" /> AI peržiūri laiškus ir ieško projektų…
            </p>
          ) : (
            <ul className="grid gap-2">
              {rows.map((row, i) => (
                <ProjectRowEditor key={i} row={row} onChange={(r) => setRow(i, r)} onRemove={() => removeRow(i)} />
              ))}
            </ul>
          )}
          <div className="mt-3 flex gap-2">
            <Button variant="outline" size="sm" onClick={() => setRows((now) => [...now, newRow()])}>
              <Plus /> Pridėti
            </Button>
            <Button variant="outline" size="sm" className="text-ai" disabled={suggesting} onClick={() => void suggest(false)}>
              {suggesting ? <Spinner /> : <Sparkles />}
              {firstTime ? "Pasiūlyti dar" : "AI pasiūlymai"}
            </Button>
          </div>
          {error && <AiFailureNote error={error} className="mt-3" />}
        </div>
        <DialogFooter className="items-center">
          {!firstTime && (
            <div className="mr-auto flex items-center gap-2">
              <Checkbox id="projects-reassign" checked={reassign} onCheckedChange={(v) => setReassign(v === true)} />
              <Label htmlFor="projects-reassign" className="text-sm font-normal">
                Perskirstyti visus laiškus iš naujo
              </Label>
            </div>
          )}
          <Button variant="outline" onClick={() => onOpenChange(false)}>
            Atšaukti
          </Button>
          <Button disabled={!canSave} onClick={() => void save()}>
            {saving && <Spinner />}
            {firstTime ? "Patvirtinti ir suskirstyti" : "Išsaugoti"}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
