import { ChevronLeft, ChevronRight } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { Button } from "@/components/ui/button";
import { cn } from "@/lib/cn";
import { calendarStep, dateKey, monthWeeks } from "./timePresets";

const WEEKDAYS = ["Pr", "An", "Tr", "Kt", "Pn", "Š", "S"];

interface Props {
  // The day to start on (today when none is chosen).
  start: Date;
  onPick(day: Date): void;
}

// A month page to pick a day with the mouse or the keys: the arrows move by
// a day or a week, PageUp/PageDown by a month, Enter picks.
export function MonthCalendar({ start, onPick }: Props) {
  const [focused, setFocused] = useState(start);
  const grid = useRef<HTMLDivElement>(null);
  const focusedKey = dateKey(focused);
  const today = dateKey(new Date());

  useEffect(() => {
    grid.current?.querySelector<HTMLButtonElement>(`[data-day="${focusedKey}"]`)?.focus();
  }, [focusedKey]);

  const onKeyDown = (e: React.KeyboardEvent) => {
    const next = calendarStep(focused, e.key);
    if (!next) return;
    e.preventDefault();
    setFocused(next);
  };
  const month = (step: number) => setFocused((d) => calendarStep(d, step < 0 ? "PageUp" : "PageDown") ?? d);

  return (
    <div className="mt-1 rounded-md border p-1.5">
      <div className="flex items-center justify-between pb-1">
        <Button type="button" variant="ghost" size="icon-sm" aria-label="Ankstesnis mėnuo" onClick={() => month(-1)}>
          <ChevronLeft />
        </Button>
        <span className="text-xs font-medium" aria-live="polite">
          {focused.toLocaleDateString("lt-LT", { year: "numeric", month: "long" })}
        </span>
        <Button type="button" variant="ghost" size="icon-sm" aria-label="Kitas mėnuo" onClick={() => month(1)}>
          <ChevronRight />
        </Button>
      </div>
      <div ref={grid} role="grid" aria-label="Kalendorius" className="grid gap-0.5" onKeyDown={onKeyDown}>
        <div role="row" className="grid grid-cols-7">
          {WEEKDAYS.map((w) => (
            <span key={w} role="columnheader" className="text-center text-[10px] text-muted-foreground">
              {w}
            </span>
          ))}
        </div>
        {monthWeeks(focused.getFullYear(), focused.getMonth()).map((week, i) => (
          <div key={i} role="row" className="grid grid-cols-7">
            {week.map((day, j) =>
              day === null ? (
                <span key={j} role="gridcell" />
              ) : (
                <span key={j} role="gridcell">
                  <button
                    type="button"
                    data-day={dateKey(day)}
                    tabIndex={dateKey(day) === focusedKey ? 0 : -1}
                    aria-selected={dateKey(day) === focusedKey}
                    aria-label={day.toLocaleDateString("lt-LT", { year: "numeric", month: "long", day: "numeric" })}
                    className={cn(
                      "h-6 w-full rounded-sm text-xs tabular-nums hover:bg-accent focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring",
                      dateKey(day) === focusedKey && "bg-primary text-primary-foreground hover:bg-primary",
                      dateKey(day) === today && dateKey(day) !== focusedKey && "font-semibold text-primary",
                    )}
                    onClick={() => onPick(day)}
                  >
                    {day.getDate()}
                  </button>
                </span>
              ),
            )}
          </div>
        ))}
      </div>
    </div>
  );
}
