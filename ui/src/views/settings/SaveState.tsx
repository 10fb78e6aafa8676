import { Check } from "lucide-react";
import { Button } from "@/components/ui/button";
import type { SettingsEditor } from "./useSettingsEditor";
import { Spinner } from "@/components/ui/spinner";

export function SaveState({ editor }: { editor: SettingsEditor }) {
  if (editor.error !== null)
    return (
      <div className="flex items-center gap-2 text-xs" role="status">
        <span className="text-destructive">{editor.error}</span>
        <Button size="sm" variant="outline" disabled={editor.saving} onClick={() => void editor.save()}>
          Bandyti vėl
        </Button>
      </div>
    );
  if (editor.saving || editor.dirty)
    return (
      <div className="flex items-center gap-1.5 text-xs text-muted-foreground" role="status">
        <Spinner className="h-3.5 w-3.5" /> Saugoma…
      </div>
    );
  return (
    <div className="flex items-center gap-1.5 text-xs text-muted-foreground" role="status">
      <Check className="h-3.5 w-3.5" /> Pakeitimai išsaugomi automatiškai
    </div>
  );
}
