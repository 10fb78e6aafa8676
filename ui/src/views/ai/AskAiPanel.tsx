// The ask-your-mail chat in the main pane. The conversation belongs to the
// main window, so it survives opening a source and coming back.
import { MessageSquarePlus, Sparkles } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { Button } from "@/components/ui/button";
import { commandApi } from "@/lib/commandApi";
import { errorText } from "@/lib/errors";
import type { AskSource, Project } from "@/lib/types";
import { AskBox } from "./AskBox";
import { AskTurnView } from "./AskTurnView";
import { askHistory, isPending, suggestedQuestions, type AskTurnState } from "./askRules";

export type { AskTurnState };

export interface AskAiPanelProps {
  turns: AskTurnState[];
  onTurnsChange: (turns: AskTurnState[]) => void;
  projects: Project[];
  onOpenSource: (source: AskSource) => void;
  onClose: () => void;
}

export function AskAiPanel({ turns, onTurnsChange, projects, onOpenSource }: AskAiPanelProps) {
  const [draft, setDraft] = useState("");
  const end = useRef<HTMLDivElement>(null);
  const pending = isPending(turns);

  useEffect(() => {
    end.current?.scrollIntoView({ behavior: "smooth", block: "end" });
  }, [turns]);

  const ask = async (text: string) => {
    const q = text.trim();
    if (!q || pending) return;
    setDraft("");
    const history = askHistory(turns);
    onTurnsChange([...turns, { q, loading: true }]);
    let done: AskTurnState;
    try {
      const r = await commandApi.askMail(q, history);
      done = { q, a: r.answer, sources: r.sources };
    } catch (e) {
      done = { q, error: errorText(e) };
    }
    // Nothing else changes the conversation while a question is pending.
    onTurnsChange([...turns, done]);
  };

  return (
    <div className="flex h-full min-h-0 flex-col">
      <header className="flex h-14 shrink-0 items-center gap-2 border-b px-5">
        <Sparkles className="size-4 text-ai" />
        <h2 className="text-sm font-semibold">Klausti AI</h2>
        <span className="text-xs text-muted-foreground">atsakymai iš tavo laiškų</span>
        {turns.length > 0 && (
          <Button variant="ghost" size="sm" className="ml-auto" disabled={pending} onClick={() => onTurnsChange([])}>
            <MessageSquarePlus /> Naujas pokalbis
          </Button>
        )}
      </header>
      <div className="@container min-h-0 flex-1 overflow-y-auto">
        <div className="mx-auto grid max-w-[48rem] gap-5 px-5 py-6">
          {turns.length === 0 ? (
            <div className="flex flex-col items-center gap-3 pt-10 text-center">
              <Sparkles className="size-8 text-ai" />
              <h3 className="text-lg font-semibold">Ko nepamenate?</h3>
              <p className="max-w-md text-sm text-muted-foreground">
                Klauskite apie bet kurį projektą, klientą ar susitarimą. Atsakymą surasiu laiškuose ir parodysiu, iš kur jį
                paėmiau.
              </p>
              <div className="mt-3 grid w-full gap-2 @xl:grid-cols-2">
                {suggestedQuestions(projects).map((q) => (
                  <button
                    key={q}
                    type="button"
                    data-suggestion=""
                    className="rounded-lg border bg-card px-3 py-2 text-left text-sm hover:border-ai/50 hover:bg-ai-muted/50"
                    onClick={() => void ask(q)}
                  >
                    {q}
                  </button>
                ))}
              </div>
            </div>
          ) : (
            turns.map((t, i) => <AskTurnView key={i} turn={t} onOpenSource={onOpenSource} />)
          )}
          <div ref={end} />
        </div>
      </div>
      <div className="shrink-0 px-5 pb-4">
        <div className="mx-auto max-w-[48rem]">
          <AskBox value={draft} onChange={setDraft} onAsk={() => void ask(draft)} pending={pending} />
        </div>
      </div>
    </div>
  );
}
