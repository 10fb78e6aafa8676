import { cn } from "@/lib";
import { useMemo } from "react";
import { Button } from "@/components/ui/button";
import { changeCount, wordDiff } from "./wordDiff";

// A checked text: what was sent and the corrected text that came back.
export interface GrammarResult {
  from: string;
  to: string;
}

interface Props {
  result: GrammarResult;
  changed: boolean;
  onApply(): void;
  onRecheck(): void;
  onReject(): void;
}

export function GrammarPanel({ result, changed, onApply, onRecheck, onReject }: Props) {
  const segments = useMemo(() => wordDiff(result.from, result.to), [result]);
  return (
    <div role="region" aria-label="Rašybos pataisymai" className="rounded-md border bg-muted/40 p-2 text-sm">
      <div className="mb-2 flex flex-wrap items-center gap-2">
        <span className="font-medium">Rašybos pataisymai</span>
        <span className="text-muted-foreground">
          {changeCount(segments)}
          {changed && " · tekstas pakeistas po tikrinimo"}
        </span>
        <span className="flex-1" />
        {changed ? (
          <Button size="sm" variant="outline" onClick={onRecheck}>
            Tikrinti iš naujo
          </Button>
        ) : (
          <Button size="sm" onClick={onApply}>
            Pritaikyti
          </Button>
        )}
        <Button size="sm" variant="ghost" onClick={onReject}>
          Atmesti
        </Button>
      </div>
      <div className="max-h-48 overflow-y-auto whitespace-pre-wrap rounded bg-background p-2" data-testid="grammar-diff">
        {segments.map((s, i) => (
          <span
            key={i}
            className={cn(s.kind === "del" && "text-red-600 line-through", s.kind === "add" && "bg-green-200 dark:bg-green-900")}
            data-kind={s.kind}
          >
            {s.text}
          </span>
        ))}
      </div>
    </div>
  );
}
