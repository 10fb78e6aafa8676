import { Button } from "@/components/ui/button";

const SIZES = [
  { label: "Mažas", width: 60 },
  { label: "Vidutinis", width: 100 },
  { label: "Didelis", width: 150 },
];

export function PictureBar({ width, onWidth, onRemove, onDone }: { width: number; onWidth(w: number): void; onRemove(): void; onDone(): void }) {
  return (
    <div className="flex flex-wrap items-center gap-2 border-t bg-muted/40 px-2 py-1.5 text-xs" onMouseDown={(e) => e.target instanceof HTMLInputElement || e.preventDefault()}>
      <span className="text-muted-foreground">Paveikslėlio dydis:</span>
      {SIZES.map((s) => (
        <Button key={s.label} size="sm" variant={width === s.width ? "secondary" : "ghost"} className="h-7" onClick={() => onWidth(s.width)}>
          {s.label}
        </Button>
      ))}
      <input
        type="range"
        min={16}
        max={400}
        value={Math.min(400, width)}
        aria-label="Paveikslėlio plotis"
        onChange={(e) => onWidth(Number(e.target.value))}
      />
      <span className="w-12 tabular-nums">{width} px</span>
      <Button size="sm" variant="ghost" className="h-7 text-destructive" onClick={onRemove}>
        Pašalinti
      </Button>
      <Button size="sm" variant="outline" className="h-7" onClick={onDone}>
        Baigti
      </Button>
    </div>
  );
}
