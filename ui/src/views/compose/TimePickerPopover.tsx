import { formatWhen } from "@/lib";
import { useEffect, useState, type ReactNode } from "react";
import { Button, type ButtonProps } from "@/components/ui/button";
import { Input } from "@/components/ui/input";
import { Popover, PopoverContent, PopoverTrigger } from "@/components/ui/popover";
import { Hint } from "@/components/ui/hint";
import { parseLocalDateTime, timePresets } from "./timePresets";

interface Props {
  label: ReactNode;
  title?: string;
  heading: string;
  variant?: ButtonProps["variant"];
  size?: ButtonProps["size"];
  disabled?: boolean;
  side?: "top" | "bottom" | "left" | "right";
  openSignal?: unknown;
  onPick(at: number, label: string): void;
}

// One future moment: a preset or a typed date and time.
export function TimePickerPopover({ label, title, heading, variant = "outline", size = "sm", disabled, side, openSignal, onPick }: Props) {
  const [open, setOpen] = useState(false);
  const [field, setField] = useState("");

  useEffect(() => {
    if (openSignal) setOpen(true);
  }, [openSignal]);

  const pick = (at: number, text: string) => {
    setOpen(false);
    onPick(at, text);
  };
  const fieldAt = parseLocalDateTime(field);
  const fieldOk = Number.isFinite(fieldAt) && fieldAt > Date.now();

  const trigger = (
    <PopoverTrigger asChild>
      <Button variant={variant} size={size} disabled={disabled} aria-label={title ?? heading}>
        {label}
      </Button>
    </PopoverTrigger>
  );

  return (
    <Popover open={open} onOpenChange={setOpen}>
      {title ? <Hint label={title}>{trigger}</Hint> : trigger}
      <PopoverContent align="end" side={side} className="w-64 p-2">
        <div className="px-2 pb-1 text-xs font-medium text-muted-foreground">{heading}</div>
        {open &&
          timePresets(Date.now()).map((p) => (
            <button
              key={p.label}
              type="button"
              className="flex w-full items-center justify-between rounded-sm px-2 py-1.5 text-sm hover:bg-accent"
              onClick={() => pick(p.at, p.label)}
            >
              <span>{p.label}</span>
              <span className="text-xs text-muted-foreground">{formatWhen(p.at)}</span>
            </button>
          ))}
        <form
          className="mt-2 flex gap-1 border-t px-1 pt-2"
          onSubmit={(e) => {
            e.preventDefault();
            if (!fieldOk) return;
            setField("");
            pick(fieldAt, formatWhen(fieldAt));
          }}
        >
          <Input
            type="datetime-local"
            aria-label="Data ir laikas"
            className="h-8 flex-1 text-xs"
            value={field}
            onChange={(e) => setField(e.target.value)}
          />
          <Button type="submit" size="sm" disabled={!fieldOk}>
            OK
          </Button>
        </form>
      </PopoverContent>
    </Popover>
  );
}
