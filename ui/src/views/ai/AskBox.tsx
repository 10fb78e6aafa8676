import { ArrowUp } from "lucide-react";
import { useLayoutEffect, useRef, type KeyboardEvent } from "react";
import { Button } from "@/components/ui/button";

export interface AskBoxProps {
  value: string;
  onChange: (value: string) => void;
  onAsk: () => void;
  pending: boolean;
}

// One row that grows with its text up to 10 rem; Enter asks, Shift+Enter breaks the line.
export function AskBox({ value, onChange, onAsk, pending }: AskBoxProps) {
  const area = useRef<HTMLTextAreaElement>(null);
  useLayoutEffect(() => {
    const el = area.current;
    if (!el) return;
    el.style.height = "auto";
    el.style.height = `${el.scrollHeight}px`;
  }, [value]);

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key !== "Enter" || e.shiftKey || e.nativeEvent.isComposing) return;
    e.preventDefault();
    onAsk();
  };

  return (
    <div className="flex items-end gap-2 rounded-xl border bg-background px-3 py-2 shadow-sm focus-within:ring-1 focus-within:ring-ring">
      <textarea
        ref={area}
        rows={1}
        autoFocus
        value={value}
        aria-label="Klausimas"
        placeholder="Pvz.: kada Tomas iš „Dizaino linijų“ žadėjo atsiųsti naują maketą?"
        className="max-h-40 min-h-6 flex-1 resize-none overflow-y-auto bg-transparent py-1 text-sm outline-none placeholder:text-muted-foreground"
        onChange={(e) => onChange(e.target.value)}
        onKeyDown={onKeyDown}
      />
      <Button size="icon-sm" className="bg-ai text-white hover:bg-ai/90" aria-label="Klausti" disabled={pending || value.trim() === ""} onClick={onAsk}>
        <ArrowUp />
      </Button>
    </div>
  );
}
