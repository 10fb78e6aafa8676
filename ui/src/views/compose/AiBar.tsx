import { Sparkles } from "lucide-react";
import { Button } from "@/components/ui/button";
import { Input } from "@/components/ui/input";
import { splitEditorQuote } from "../reader/quote";
import { Spinner } from "@/components/ui/spinner";

interface Props {
  body: string;
  instruction: string;
  setInstruction(text: string): void;
  busy: boolean;
  onRun(): void;
}

// The compose view's AI line: write a new text or rework the user's own.
export function AiBar({ body, instruction, setInstruction, busy, onRun }: Props) {
  const hasText = splitEditorQuote(body).main.trim() !== "";
  const hasInstruction = instruction.trim() !== "";
  const disabled = busy || (!hasText && !hasInstruction);
  const label = !hasText ? "Parašyk" : hasInstruction ? "Pakeisk" : "Patobulink";
  const placeholder = hasText
    ? "AI: ką pakeisti? (pvz. „trumpiau“, „mandagiau“) – arba tiesiog „Patobulink“"
    : "AI: aprašykite, ką parašyti (pvz. „priminti apie neapmokėtą sąskaitą Nr. 15“)";
  return (
    <div className="flex items-center gap-2 border-b px-3 py-1.5">
      <Sparkles className="size-4 shrink-0 text-muted-foreground" />
      <Input
        value={instruction}
        onChange={(e) => setInstruction(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter") {
            e.preventDefault();
            if (!disabled) onRun();
          }
        }}
        placeholder={placeholder}
        // A narrow window cuts the long hint: it ends in "…" and the tooltip holds it whole.
        title={instruction === "" ? placeholder : undefined}
        aria-label="AI nurodymas"
        className="h-8 min-w-0 flex-1 text-ellipsis border-0 shadow-none focus-visible:ring-0"
      />
      <Button size="sm" variant="secondary" disabled={disabled} onClick={onRun}>
        {busy && <Spinner className="size-3.5" />}
        {label}
      </Button>
    </div>
  );
}
