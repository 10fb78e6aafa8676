// Figures of the AI usage panel.
import type { UsageRow } from "@/lib/types";

export const USAGE_FEATURE_NAMES: Record<string, string> = {
  summary: "Santraukos sąraše",
  thread_summary: "Gijos santrauka",
  draft: "Atsakymų juodraščiai",
  compose: "Nauji laiškai",
  ask: "Klausti AI",
  grammar: "Rašybos tikrinimas",
  projects: "Projektai",
  categorize: "Rūšiavimas",
  digest: "Dienos santrauka",
  style: "Stiliaus mokymasis",
  test: "Patikrinimai",
};

export function featureName(key: string): string {
  return Object.prototype.hasOwnProperty.call(USAGE_FEATURE_NAMES, key) ? USAGE_FEATURE_NAMES[key] : key;
}

const oneDecimal = (v: number) => v.toFixed(1).replace(".", ",");

export function compactCount(n: number): string {
  if (n >= 1_000_000) return `${oneDecimal(n / 1_000_000)} M`;
  if (n >= 1_000) return `${oneDecimal(n / 1_000)} k`;
  return String(n);
}

export function money(usd: number): string {
  if (usd === 0) return "0 $";
  if (usd < 0.01) return "<0,01 $";
  return `${usd.toFixed(2).replace(".", ",")} $`;
}

const pad = (n: number) => String(n).padStart(2, "0");

export function dayKey(d: Date): string {
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

// The local calendar days of the period, the oldest first. Stepping by
// calendar days keeps each day its slot across a clock change.
export function dayKeys(now: Date, days: number): string[] {
  const keys: string[] = [];
  for (let n = days - 1; n >= 0; n--) {
    const d = new Date(now.getTime());
    d.setDate(d.getDate() - n);
    keys.push(dayKey(d));
  }
  return keys;
}

export interface DayBar {
  key: string;
  calls: number;
  tokens: number;
  // Percent of the chart's height; null draws the thin bar of an empty day.
  height: number | null;
}

export function dayBars(now: Date, days: number, byDay: UsageRow[]): DayBar[] {
  const rows = new Map(byDay.map((r) => [r.key, r]));
  const keys = dayKeys(now, days);
  const max = Math.max(1, ...keys.map((k) => rows.get(k)?.calls ?? 0));
  return keys.map((key) => {
    const r = rows.get(key);
    const calls = r?.calls ?? 0;
    return {
      key,
      calls,
      tokens: r ? r.input_tokens + r.output_tokens : 0,
      height: calls > 0 ? Math.max(4, (calls / max) * 100) : null,
    };
  });
}

const PROVIDER_API_NAMES: Record<string, string> = {
  api: "Anthropic API",
  openai: "OpenAI API",
  gemini: "Google Gemini API",
};

export function usageLine(provider: string): string {
  if (provider === "claude_code")
    return "AI veikia per tavo Claude planą – mokėti papildomai nereikia, bet užklausos naudoja plano limitą.";
  if (provider === "custom") return "AI veikia per tavo pasirinktą modelį – kainos programa nežino.";
  return `AI veikia per ${PROVIDER_API_NAMES[provider] ?? "API"} – kaina skaičiuojama apytiksliai pagal sunaudotus žetonus.`;
}

const MODEL_PREFIXES: Array<[RegExp, string]> = [
  [/^claude_code\b/, "Claude planas"],
  [/^api\b/, "Claude API"],
  [/^openai\b/, "OpenAI"],
  [/^gemini\b/, "Gemini"],
  [/^custom\b/, "Savas"],
];

export function modelName(key: string): string {
  // A call made before any model was chosen is kept as "provider · ".
  const whole = key.replace(/\s*·\s*$/, "");
  for (const [re, name] of MODEL_PREFIXES) if (re.test(whole)) return whole.replace(re, name);
  return whole;
}

export function modelsLine(rows: UsageRow[]): string {
  return `Modeliai: ${rows.map((r) => `${modelName(r.key)} (${r.calls})`).join(", ")}`;
}
