import { Mail } from "lucide-react";
import { Hint } from "@/components/ui/hint";
import { displayName } from "@/lib/address";
import type { AskSource } from "@/lib/types";
import { answerParts, sourceDate, subjectOrNone } from "./askRules";

export interface AskAnswerProps {
  answer: string;
  sources: AskSource[];
  onOpenSource: (source: AskSource) => void;
}

// The AI's answer as plain text with its references as buttons; never as markup.
export function AskAnswer({ answer, sources, onOpenSource }: AskAnswerProps) {
  return (
    <div className="rounded-lg border bg-card px-4 py-3 text-sm shadow-sm" data-answer="">
      <p className="whitespace-pre-wrap leading-relaxed">
        {answerParts(answer, sources).map((part, i) =>
          part.kind === "text" ? (
            part.text
          ) : (
            <Hint key={i} label={`${subjectOrNone(part.source.subject)} · ${displayName(part.source.from)}`}>
              <button
                type="button"
                data-cite={part.position}
                className="mx-0.5 inline-flex h-4 min-w-4 items-center justify-center rounded bg-ai-muted px-1 align-text-top text-[10px] font-semibold text-ai hover:bg-ai hover:text-white"
                onClick={() => onOpenSource(part.source)}
              >
                {part.position}
              </button>
            </Hint>
          ),
        )}
      </p>
      {sources.length > 0 && (
        <div className="mt-3 border-t pt-2">
          <p className="mb-1 text-xs font-medium text-muted-foreground">Šaltiniai</p>
          <ul className="grid gap-0.5">
            {sources.map((s, i) => (
              <li key={`${s.account_id}:${s.thread_id}:${s.n}`}>
                <button
                  type="button"
                  data-source={i + 1}
                  className="flex w-full items-center gap-2 rounded px-1.5 py-1 text-left text-xs hover:bg-accent"
                  onClick={() => onOpenSource(s)}
                >
                  <span className="w-4 shrink-0 text-right font-semibold text-ai">{i + 1}</span>
                  <Mail className="size-3.5 shrink-0 text-muted-foreground" />
                  <span className="min-w-0 flex-1 truncate">
                    {subjectOrNone(s.subject)}
                    <span className="text-muted-foreground"> · {displayName(s.from)}</span>
                  </span>
                  <span className="shrink-0 text-muted-foreground">{sourceDate(s.date_ms)}</span>
                </button>
              </li>
            ))}
          </ul>
        </div>
      )}
    </div>
  );
}
