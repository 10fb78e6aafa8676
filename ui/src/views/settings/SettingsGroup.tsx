import type { ReactNode } from "react";

// One titled card of rows.
export function SettingsGroup({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="mb-6" aria-label={title}>
      <h3 className="mb-2 text-xs font-semibold uppercase tracking-wide text-muted-foreground">{title}</h3>
      <div className="divide-y rounded-lg border bg-card">{children}</div>
    </section>
  );
}
