import type { ReactNode } from "react";
import { cn } from "@/lib/cn";

export interface SettingsRowProps {
  label: ReactNode;
  hint?: ReactNode;
  children?: ReactNode;
  // The control goes under the label across the whole row.
  wide?: boolean;
  className?: string;
}

export function SettingsRow({ label, hint, children, wide, className }: SettingsRowProps) {
  const text = (
    <div className="min-w-0">
      <div className="text-sm font-medium">{label}</div>
      {hint !== undefined && hint !== null && hint !== "" && <div className="mt-0.5 text-xs text-muted-foreground">{hint}</div>}
    </div>
  );
  if (wide)
    return (
      <div className={cn("space-y-2 px-4 py-3", className)}>
        {text}
        {children}
      </div>
    );
  return (
    <div className={cn("flex items-center justify-between gap-4 px-4 py-3", className)}>
      {text}
      <div className="flex shrink-0 items-center gap-2">{children}</div>
    </div>
  );
}
