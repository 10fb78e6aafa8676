import { formatWhen } from "@/lib";
import { CalendarDays } from "lucide-react";
import { useEffect, useState, type ReactNode } from "react";
import { Button, type ButtonProps } from "@/components/ui/button";
import { Input } from "@/components/ui/input";
import { Popover, PopoverContent, PopoverTrigger } from "@/components/ui/popover";
import { Hint } from "@/components/ui/hint";
import { MonthCalendar } from "./MonthCalendar";
import { dateKey, joinDateTime, parseLocalDateTime, timePresets } from "./timePresets";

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
  const [date, setDate] = useState("");
  const [time, setTime] = useState("");
  const [calendarOpen, setCalendarOpen] = useState(false);

  useEffect(() => {
    if (openSignal) setOpen(true);
  }, [openSignal]);

  const pick = (at: number, text: string) => {
    setOpen(false);
    onPick(at, text);
  };
  const fieldAt = joinDateTime(date, time);
  const fieldOk = Number.isFinite(fieldAt) && fieldAt > Date.now();

  const trigger = (
    <PopoverTrigger asChild>
      <Button variant={variant} size={size} disabled={disabled} aria-label={title ?? heading}>
        {label}
      </Button>
    </PopoverTrigger>
  );

  return (
    <Popover
      open={open}
      onOpenChange={(o) => {
        setOpen(o);
        setCalendarOpen(false);
      }}
    >
      {title ? <Hint label={title}>{trigger}</Hint> : trigger}
      <PopoverContent
        align="end"
        side={side}
        className="w-64 p-2"
        onEscapeKeyDown={(e) => {
          // Escape closes the open calendar first, the popover only after.
          if (!calendarOpen) return;
          e.preventDefault();
          setCalendarOpen(false);
        }}
      >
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
          className="mt-2 border-t px-1 pt-2"
          onSubmit={(e) => {
            e.preventDefault();
            if (!fieldOk) return;
            setDate("");
            setTime("");
            setCalendarOpen(false);
            pick(fieldAt, formatWhen(fieldAt));
          }}
        >
          <div className="flex gap-1">
            <Input
              aria-label="Data"
              placeholder={dateKey(new Date())}
              inputMode="numeric"
              autoComplete="off"
              className="h-8 w-[5.5rem] px-1.5 text-xs tabular-nums"
              value={date}
              onChange={(e) => setDate(e.target.value)}
            />
            <Button
              type="button"
              variant="outline"
              size="icon-sm"
              aria-label="Kalendorius"
              aria-expanded={calendarOpen}
              onClick={() => setCalendarOpen((o) => !o)}
            >
              <CalendarDays />
            </Button>
            <Input
              aria-label="Laikas"
              placeholder="13:30"
              inputMode="numeric"
              autoComplete="off"
              className="h-8 min-w-0 flex-1 px-1.5 text-xs tabular-nums"
              value={time}
              onChange={(e) => setTime(e.target.value)}
            />
            <Button type="submit" size="sm" disabled={!fieldOk}>
              OK
            </Button>
          </div>
          {calendarOpen && (
            <MonthCalendar
              start={Number.isFinite(parseLocalDateTime(`${date.trim()}T12:00`)) ? new Date(`${date.trim()}T12:00`) : new Date()}
              onPick={(day) => {
                setDate(dateKey(day));
                setCalendarOpen(false);
              }}
            />
          )}
        </form>
      </PopoverContent>
    </Popover>
  );
}
