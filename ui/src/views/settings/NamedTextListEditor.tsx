import { Plus, X } from "lucide-react";
import { Button } from "@/components/ui/button";
import { Input } from "@/components/ui/input";
import { Textarea } from "@/components/ui/textarea";
import type { Snippet } from "@/lib/types";

export interface NamedTextListEditorProps {
  items: Snippet[];
  onChange(list: Snippet[]): void;
  namePlaceholder: string;
  bodyPlaceholder: string;
  addLabel: string;
}

export function NamedTextListEditor({ items, onChange, namePlaceholder, bodyPlaceholder, addLabel }: NamedTextListEditorProps) {
  const put = (i: number, patch: Partial<Snippet>) => onChange(items.map((s, j) => (j === i ? { ...s, ...patch } : s)));
  return (
    <div className="space-y-3">
      {items.map((s, i) => (
        <div key={i} className="space-y-2 rounded-md border p-3" data-testid="named-text">
          <div className="flex gap-2">
            <Input aria-label="Pavadinimas" value={s.name} placeholder={namePlaceholder} onChange={(e) => put(i, { name: e.target.value })} />
            <Button size="icon" variant="ghost" aria-label="Pašalinti" title="Pašalinti" onClick={() => onChange(items.filter((_, j) => j !== i))}>
              <X />
            </Button>
          </div>
          <Textarea aria-label="Tekstas" rows={3} value={s.body} placeholder={bodyPlaceholder} onChange={(e) => put(i, { body: e.target.value })} />
        </div>
      ))}
      <Button size="sm" variant="outline" onClick={() => onChange([...items, { name: "", body: "" }])}>
        <Plus /> {addLabel}
      </Button>
    </div>
  );
}
