import type { AskSource } from "@/lib/types";
import { AskAnswer } from "./AskAnswer";
import type { AskTurnState } from "./askRules";
import { Spinner } from "@/components/ui/spinner";
import { AiFailureNote } from "./AiFailureNote";

export function AskTurnView({ turn, onOpenSource }: { turn: AskTurnState; onOpenSource: (s: AskSource) => void }) {
  return (
    <div className="grid gap-2" data-turn="">
      <div className="flex justify-end">
        <p className="max-w-[85%] whitespace-pre-wrap rounded-2xl rounded-br-sm bg-primary px-3.5 py-2 text-sm text-primary-foreground">
          {turn.q}
        </p>
      </div>
      {turn.loading ? (
        <p className="flex items-center gap-2 text-sm text-muted-foreground">
          <Spinner className="size-4 text-ai" /> Ieškau laiškuose…
        </p>
      ) : turn.error !== undefined ? (
        <AiFailureNote error={turn.error} />
      ) : (
        <AskAnswer answer={turn.a ?? ""} sources={turn.sources ?? []} onOpenSource={onOpenSource} />
      )}
    </div>
  );
}
