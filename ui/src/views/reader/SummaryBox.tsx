import { Sparkles, X } from "lucide-react";
import { Spinner } from "@/components/ui/spinner";
import { AiFailureNote } from "@/views/ai/AiFailureNote";

interface Props {
  summary: string;
  summarizing: boolean;
  // The asked summary's failure, until the next one comes.
  error: string;
  onClose: () => void;
}

export function SummaryBox({ summary, summarizing, error, onClose }: Props) {
  if (!summarizing && !summary && !error) return null;
  return (
    <section className="mb-4 rounded-lg border border-ai/30 bg-ai-muted/60 px-4 py-3 text-sm">
      <div className="mb-1 flex items-center gap-1.5 font-medium text-ai">
        <Sparkles className="size-4" /> Santrauka
        <button type="button" aria-label="Uždaryti santrauką" onClick={onClose} className="ml-auto rounded p-0.5 text-muted-foreground hover:bg-accent">
          <X className="size-3.5" />
        </button>
      </div>
      {summarizing ? (
        <div className="flex items-center gap-2 text-muted-foreground">
          <Spinner className="size-3.5" /> Apibendrinama…
        </div>
      ) : error ? (
        <AiFailureNote error={error} className="mt-1" />
      ) : (
        <p className="whitespace-pre-wrap">{summary}</p>
      )}
    </section>
  );
}
