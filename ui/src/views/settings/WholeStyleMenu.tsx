import { ChevronDown } from "lucide-react";
import { Button } from "@/components/ui/button";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from "@/components/ui/dropdown-menu";

// A menu that always shows its title and applies the choice to the whole signature.
export function WholeStyleMenu({ label, choices, onChoose }: { label: string; choices: Array<{ value: string; label: string }>; onChoose(value: string): void }) {
  const [title, ...rest] = choices;
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <Button size="sm" variant="ghost" className="h-8" aria-label={label} title={label} onMouseDown={(e) => e.preventDefault()}>
          {title.label} <ChevronDown className="opacity-50" />
        </Button>
      </DropdownMenuTrigger>
      <DropdownMenuContent onCloseAutoFocus={(e) => e.preventDefault()}>
        <DropdownMenuItem onSelect={() => onChoose("")}>{title.label}</DropdownMenuItem>
        {rest.map((c) => (
          <DropdownMenuItem key={c.value} onSelect={() => onChoose(c.value)} style={title.label === "Šriftas" ? { fontFamily: c.value } : undefined}>
            {c.label}
          </DropdownMenuItem>
        ))}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}
