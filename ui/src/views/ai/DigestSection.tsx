import { Copy } from "lucide-react";
import { Badge } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import { Hint } from "@/components/ui/hint";
import { toast } from "@/components/ui/toaster";
import { cn } from "@/lib/cn";
import type { DigestItem } from "@/lib/types";
import { copyText } from "./clipboard";

export type SectionTone = "rose" | "sky" | "emerald" | "muted";

const TONES: Record<SectionTone, { title: string; bar: string }> = {
  rose: { title: "text-rose-600 dark:text-rose-400", bar: "border-rose-500/60" },
  sky: { title: "text-sky-600 dark:text-sky-400", bar: "border-sky-500/60" },
  emerald: { title: "text-emerald-600 dark:text-emerald-400", bar: "border-emerald-500/60" },
  muted: { title: "text-muted-foreground", bar: "border-border" },
};

export interface DigestSectionProps {
  title: string;
  items: DigestItem[];
  tone: SectionTone;
  showAmount?: boolean;
  copyLines?: (items: DigestItem[]) => string;
  onChoose: (item: DigestItem) => void;
}

export function DigestSection({ title, items, tone, showAmount, copyLines, onChoose }: DigestSectionProps) {
  const copy = (button: HTMLElement) =>
    copyText(copyLines!(items), button.closest<HTMLElement>('[role="dialog"]') ?? document.body).then(
      () => toast.success("Nukopijuota – galite įklijuoti į laišką"),
      () => toast.error("Nepavyko nukopijuoti"),
    );

  return (
    <section className={cn("border-l-2 pl-3", TONES[tone].bar)} aria-label={title}>
      <div className="mb-1 flex items-center gap-2">
        <h3 className={cn("text-sm font-semibold", TONES[tone].title)}>{title}</h3>
        <span className="text-xs text-muted-foreground">{items.length}</span>
        {copyLines && (
          <Button variant="ghost" size="sm" className="ml-auto h-6 px-2" onClick={(e) => void copy(e.currentTarget)}>
            <Copy /> Kopijuoti
          </Button>
        )}
      </div>
      <ul className="grid gap-0.5">
        {items.map((item, i) => {
          const button = (
            <button
              type="button"
              disabled={!item.thread_id}
              className="flex w-full items-start gap-2 rounded px-2 py-1.5 text-left text-sm hover:bg-accent disabled:cursor-default disabled:hover:bg-transparent"
              onClick={() => onChoose(item)}
            >
              <span className="min-w-0 flex-1">
                <span className="block whitespace-pre-wrap">{item.text}</span>
                {item.subject && <span className="block truncate text-xs text-muted-foreground">{item.subject}</span>}
              </span>
              {showAmount && item.amount && (
                <Badge variant="info" className="shrink-0">
                  {item.amount}
                </Badge>
              )}
            </button>
          );
          return <li key={i}>{item.subject ? <Hint label={`Atidaryti: ${item.subject}`}>{button}</Hint> : button}</li>;
        })}
      </ul>
    </section>
  );
}
