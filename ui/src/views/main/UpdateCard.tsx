import { Sparkles } from "lucide-react";
import { Button } from "@/components/ui/button";
import type { UpdateInfo } from "@/lib/types";
import { notesText } from "./updateRules";
import { Spinner } from "@/components/ui/spinner";

export interface UpdateCardProps {
  update: UpdateInfo;
  updating: boolean;
  notesShown: boolean;
  onToggleNotes: () => void;
  onUpdate: () => void;
}

export function UpdateCard({ update, updating, notesShown, onToggleNotes, onUpdate }: UpdateCardProps) {
  return (
    <div className="mb-2 rounded-lg border bg-card p-3 text-card-foreground">
      <p className="flex items-center gap-1 text-xs font-semibold">
        <Sparkles className="h-3.5 w-3.5 text-ai" /> Nauja versija
      </p>
      <p className="text-xs text-muted-foreground">{update.available}</p>
      {update.notes && (
        <>
          <Button variant="link" size="sm" className="h-6 px-0" onClick={onToggleNotes}>
            {notesShown ? "Slėpti" : "Kas naujo?"}
          </Button>
          {notesShown && (
            <pre className="max-h-40 overflow-y-auto whitespace-pre-wrap font-sans text-[11px]">
              {notesText(update.notes)}
            </pre>
          )}
        </>
      )}
      <Button size="sm" className="mt-2 w-full" disabled={updating} onClick={onUpdate}>
        {updating ? (
          <>
            <Spinner /> Atnaujinama…
          </>
        ) : (
          "Atnaujinti"
        )}
      </Button>
    </div>
  );
}
