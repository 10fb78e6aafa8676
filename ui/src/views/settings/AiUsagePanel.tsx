import { useEffect, useState } from "react";
import { Tabs, TabsList, TabsTrigger } from "@/components/ui/tabs";
import { commandApi } from "@/lib/commandApi";
import { errorText } from "@/lib/errors";
import type { UsageStats } from "@/lib/types";
import { SettingsGroup } from "./SettingsGroup";
import { UsageChart } from "./UsageChart";
import { UsageTile } from "./UsageTile";
import { compactCount, featureName, modelsLine, money, usageLine } from "./usageRules";
import { Spinner } from "@/components/ui/spinner";

const PERIODS = [
  { days: 1, label: "Šiandien" },
  { days: 7, label: "7 d." },
  { days: 30, label: "30 d." },
];

export function AiUsagePanel({ provider }: { provider: string }) {
  const [days, setDays] = useState(30);
  const [stats, setStats] = useState<{ days: number; stats: UsageStats } | null>(null);
  const [error, setError] = useState<{ days: number; text: string } | null>(null);
  useEffect(() => {
    let live = true;
    commandApi.aiUsage(days).then(
      (s) => live && setStats({ days, stats: s }),
      (e) => live && setError({ days, text: errorText(e) }),
    );
    return () => {
      live = false;
    };
  }, [days]);
  const shown = stats?.days === days ? stats.stats : null;
  const plan = provider === "claude_code";
  const t = shown?.total;

  return (
    <div>
      <div className="mb-4 flex items-center justify-between gap-4">
        <p className="text-sm text-muted-foreground">{usageLine(provider)}</p>
        <Tabs value={String(days)} onValueChange={(v) => setDays(Number(v))}>
          <TabsList>
            {PERIODS.map((p) => (
              <TabsTrigger key={p.days} value={String(p.days)}>
                {p.label}
              </TabsTrigger>
            ))}
          </TabsList>
        </Tabs>
      </div>
      {shown === null || t === undefined ? (
        <div className="flex flex-col items-center gap-2 py-10">
          {error?.days === days && <p className="text-sm text-destructive">{error.text}</p>}
          <Spinner className="h-5 w-5 text-muted-foreground" aria-label="Kraunama" />
        </div>
      ) : (
        <>
          <div className="mb-6 grid grid-cols-4 gap-3">
            <UsageTile title="AI užklausos" value={String(t.calls)} hint={t.errors > 0 ? `${t.errors} nepavyko` : undefined} />
            <UsageTile title="Įvesties žetonai" value={compactCount(t.input_tokens)} />
            <UsageTile title="Išvesties žetonai" value={compactCount(t.output_tokens)} />
            <UsageTile title={plan ? "Vertė pagal API kainas" : "Kaina"} value={money(t.cost_usd)} hint={plan ? "tau – įskaičiuota į planą" : "apytikslė"} />
          </div>
          {days > 1 && <UsageChart days={days} byDay={shown.by_day} />}
          <SettingsGroup title="Pagal funkciją">
            <table className="w-full text-sm">
              <thead className="text-xs text-muted-foreground">
                <tr>
                  <th className="px-4 py-2 text-left font-medium">Funkcija</th>
                  <th className="px-4 py-2 text-right font-medium">Užklausos</th>
                  <th className="px-4 py-2 text-right font-medium">Žetonai</th>
                  <th className="px-4 py-2 text-right font-medium">{plan ? "Vertė" : "Kaina"}</th>
                </tr>
              </thead>
              <tbody>
                {shown.by_feature.length === 0 ? (
                  <tr className="border-t">
                    <td colSpan={4} className="px-4 py-3 text-center text-muted-foreground">
                      Šiuo laikotarpiu AI nenaudotas
                    </td>
                  </tr>
                ) : (
                  shown.by_feature.map((r) => (
                    <tr key={r.key} className="border-t">
                      <td className="px-4 py-2">{featureName(r.key)}</td>
                      <td className="px-4 py-2 text-right tabular-nums">{r.calls}</td>
                      <td className="px-4 py-2 text-right tabular-nums">{compactCount(r.input_tokens + r.output_tokens)}</td>
                      <td className="px-4 py-2 text-right tabular-nums">{money(r.cost_usd)}</td>
                    </tr>
                  ))
                )}
              </tbody>
            </table>
          </SettingsGroup>
          {shown.by_model.length > 0 && <p className="text-xs text-muted-foreground">{modelsLine(shown.by_model)}</p>}
          {plan && (
            <p className="mt-3 text-xs text-muted-foreground">
              Programa nemato, kiek plano limito dar liko – tai rodo Claude paskyros nustatymai, skiltyje „Usage“.
            </p>
          )}
        </>
      )}
    </div>
  );
}
