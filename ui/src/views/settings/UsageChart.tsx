import { useMemo } from "react";
import type { UsageRow } from "@/lib/types";
import { compactCount, dayBars } from "./usageRules";

export function UsageChart({ days, byDay }: { days: number; byDay: UsageRow[] }) {
  const bars = useMemo(() => dayBars(new Date(), days, byDay), [days, byDay]);
  return (
    <section className="mb-6" aria-label="Užklausos per dieną">
      <h3 className="mb-2 text-xs font-semibold uppercase tracking-wide text-muted-foreground">Užklausos per dieną</h3>
      <div className="flex h-32 items-end gap-[2px] rounded-lg border bg-card p-3" data-testid="usage-chart">
        {bars.map((b) => (
          <div
            key={b.key}
            data-day={b.key}
            title={`${b.key}: ${b.calls} užkl., ${compactCount(b.tokens)} žet.`}
            className={b.height === null ? "h-[2px] flex-1 rounded-sm bg-muted" : "flex-1 rounded-sm bg-ai"}
            style={b.height === null ? undefined : { height: `${b.height}%` }}
          />
        ))}
      </div>
    </section>
  );
}
