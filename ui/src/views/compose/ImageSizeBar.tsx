import type { EditorImage } from "./editorText";
import { sizeChoices } from "./images";
import { Button } from "@/components/ui/button";

// The bar over the editor while a picture is selected.
export function ImageSizeBar({ image, onSize, onRemove }: { image: EditorImage; onSize(width: number): void; onRemove(): void }) {
  // Buttons keep the focus in the editor, so the selection stays.
  const keepFocus = (e: React.MouseEvent) => e.preventDefault();
  return (
    <div className="flex flex-wrap items-center gap-1 border-b px-2 py-1 text-xs" onMouseDown={keepFocus}>
      <span className="mr-1 text-muted-foreground">Paveikslėlio dydis:</span>
      {sizeChoices(image).map((s) => (
        <Button key={s.label} size="sm" variant={s.current ? "secondary" : "ghost"} aria-pressed={s.current} onClick={() => onSize(s.width)}>
          {s.label}
        </Button>
      ))}
      <Button size="sm" variant="ghost" className="ml-auto text-destructive" onClick={onRemove}>
        Pašalinti
      </Button>
    </div>
  );
}
