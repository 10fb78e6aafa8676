import { commandApi } from "@/lib";
import { SpellCheck } from "lucide-react";
import { useState, type ReactNode } from "react";
import { toast } from "@/components/ui/toaster";
import { aiFailure } from "@/views/ai/aiFailure";
import { Button } from "@/components/ui/button";
import { Hint } from "@/components/ui/hint";
import { splitEditorQuote } from "../reader/quote";
import { GrammarPanel, type GrammarResult } from "./GrammarPanel";
import { withQuote } from "./snippets";
import { Spinner } from "@/components/ui/spinner";

// The grammar button and, while there is a result, its panel. Only the
// user's new text is checked; the quoted history is never sent.
export function useGrammarCheck(body: string, setBody: (text: string) => void): { button: ReactNode; panel: ReactNode } {
  const [result, setResult] = useState<GrammarResult | null>(null);
  const [busy, setBusy] = useState(false);

  const check = async () => {
    if (body.trim() === "" || busy) return;
    const { main, quote } = splitEditorQuote(body);
    if (main.trim() === "") {
      setResult(null);
      toast.success("Klaidų nerasta");
      return;
    }
    setBusy(true);
    try {
      const answer = await commandApi.checkGrammar(main);
      if (answer.trim() === main.trim()) {
        setResult(null);
        toast.success("Klaidų nerasta");
      } else {
        setResult({ from: body, to: withQuote(answer, quote) });
      }
    } catch (e) {
      const failure = aiFailure(e);
      toast.error(failure.text, { description: failure.detail || undefined });
    } finally {
      setBusy(false);
    }
  };

  const apply = () => {
    if (!result) return;
    const before = body;
    setBody(result.to);
    setResult(null);
    toast.success("Pataisymai pritaikyti", { action: { label: "Atšaukti", onClick: () => setBody(before) } });
  };

  const button = (
    <Hint label="Tikrinti rašybą">
      <Button variant="ghost" size="icon-sm" aria-label="Tikrinti rašybą" disabled={body.trim() === "" || busy} onClick={check}>
        {busy ? <Spinner className="size-4" /> : <SpellCheck className="size-4" />}
      </Button>
    </Hint>
  );
  const panel = result ? (
    <GrammarPanel result={result} changed={body !== result.from} onApply={apply} onRecheck={check} onReject={() => setResult(null)} />
  ) : null;
  return { button, panel };
}
