import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/components/ui/select";
import { cn } from "@/lib/cn";

export interface Choice<T> {
  value: T;
  label: string;
}

// A select over typed values (numbers or words), shown by their labels.
export function ChoiceSelect<T extends string | number>({
  label,
  value,
  choices,
  onChange,
  className,
}: {
  label: string;
  value: T;
  choices: ReadonlyArray<Choice<T>>;
  onChange(value: T): void;
  className?: string;
}) {
  return (
    <Select
      value={String(value)}
      onValueChange={(v) => {
        const hit = choices.find((c) => String(c.value) === v);
        if (hit) onChange(hit.value);
      }}
    >
      <SelectTrigger aria-label={label} className={cn("w-56", className)}>
        <SelectValue />
      </SelectTrigger>
      <SelectContent>
        {choices.map((c) => (
          <SelectItem key={String(c.value)} value={String(c.value)}>
            {c.label}
          </SelectItem>
        ))}
      </SelectContent>
    </Select>
  );
}
