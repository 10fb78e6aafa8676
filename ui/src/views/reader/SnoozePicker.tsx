// The snooze time picker of the toolbar.
import { Clock } from "lucide-react";
import { useEffect, useState } from "react";
import { Button } from "@/components/ui/button";
import { Hint } from "@/components/ui/hint";
import { Input } from "@/components/ui/input";
import { Popover, PopoverContent, PopoverTrigger } from "@/components/ui/popover";

interface Props {
  disabled: boolean;
  openSignal: number;
  onPick: (until: number, label: string) => void;
}

function tomorrowMorning(): string {
  const d = new Date();
  d.setDate(d.getDate() + 1);
  d.setHours(8, 0, 0, 0);
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T08:00`;
}

export function SnoozePicker({ disabled, openSignal, onPick }: Props) {
  const [open, setOpen] = useState(false);
  const [value, setValue] = useState(tomorrowMorning);
  useEffect(() => {
    if (openSignal > 0 && !disabled) setOpen(true);
  }, [openSignal, disabled]);
  return (
    <Popover open={open} onOpenChange={setOpen}>
      <Hint label="Atidėti (b)">
        <PopoverTrigger asChild>
          <Button variant="ghost" size="icon-sm" aria-label="Atidėti" disabled={disabled}>
            <Clock />
          </Button>
        </PopoverTrigger>
      </Hint>
      <PopoverContent align="start" className="w-64">
        <div className="mb-2 text-sm font-medium">Atidėti iki…</div>
        <Input type="datetime-local" value={value} onChange={(e) => setValue(e.target.value)} />
        <Button
          size="sm"
          className="mt-2 w-full"
          disabled={!value}
          onClick={() => {
            const at = new Date(value).getTime();
            if (!Number.isFinite(at)) return;
            setOpen(false);
            onPick(at, value);
          }}
        >
          Atidėti
        </Button>
      </PopoverContent>
    </Popover>
  );
}
