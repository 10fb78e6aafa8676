import { ChevronDown } from "lucide-react";
import { Button } from "@/components/ui/button";
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuTrigger,
} from "@/components/ui/dropdown-menu";
import type { Snippet } from "./snippets";

export function InsertMenu({ templates, onInsert }: { templates: Snippet[]; onInsert(text: string): void }) {
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <Button variant="ghost" size="sm">
          Įterpti
          <ChevronDown className="size-3.5" />
        </Button>
      </DropdownMenuTrigger>
      <DropdownMenuContent side="top" align="start" className="w-56">
        {templates.length === 0 ? (
          <div className="px-2 py-1.5 text-sm text-muted-foreground">Šablonus sukursi Nustatymuose</div>
        ) : (
          <>
            <DropdownMenuLabel>Šablonai</DropdownMenuLabel>
            {templates.map((t, i) => (
              <DropdownMenuItem key={i} onSelect={() => onInsert(t.body)}>
                {t.name || "Be pavadinimo"}
              </DropdownMenuItem>
            ))}
          </>
        )}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}
