// An AI feature's failure as the user reads it where they asked for it: a
// Lithuanian sentence saying what happened and what to do, and the
// provider's own words (with the HTTP status) as the detail below it.
import { errorText } from "@/lib/errors";

export interface AiFailure {
  text: string;
  detail: string;
}

const PROVIDERS: Record<string, string> = {
  "Claude API": "Claude",
  OpenAI: "OpenAI",
  Gemini: "Gemini",
  "AI modelio": "AI modelis",
};

const REFUSAL = /^(Claude API|OpenAI|Gemini|AI modelio) klaida \((\d{3})[^)]*\):\s*([\s\S]*)$/;

function byStatus(status: number): string {
  if (status === 401 || status === 403) return "AI paslauga nepriėmė rakto – patikrink jį Nustatymuose → AI";
  if (status === 404) return "AI modelis nerastas – patikrink jį Nustatymuose → AI";
  if (status === 408 || status === 504) return "AI paslauga neatsakė laiku – pabandyk dar kartą";
  if (status === 413) return "Užklausa AI paslaugai per didelė – sutrumpink tekstą";
  if (status === 429) return "AI paslauga šiuo metu riboja užklausas – pabandyk po kelių minučių";
  if (status >= 500) return "AI paslauga laikinai neveikia – pabandyk vėliau";
  return "AI paslauga atmetė užklausą";
}

const PREFIXED: Array<[string, string]> = [
  ["Tinklo klaida: ", "Nepavyko pasiekti AI paslaugos – patikrink interneto ryšį"],
  ["Netikėtas atsakymas: ", "AI paslauga atsakė netikėtai – pabandyk dar kartą"],
  ["Nepavyko perskaityti atsakymo: ", "AI paslauga atsakė netikėtai – pabandyk dar kartą"],
];

// Claude's message comes as its JSON value ("…", or null when it sent none).
function providerWords(text: string): string {
  if (text === "null") return "";
  if (text.length >= 2 && text.startsWith('"') && text.endsWith('"')) {
    try {
      const value: unknown = JSON.parse(text);
      if (typeof value === "string") return value.trim();
    } catch {
      // not one JSON text: shown as written
    }
  }
  return text;
}

export function aiFailure(e: unknown): AiFailure {
  const raw = errorText(e).trim();
  const refusal = REFUSAL.exec(raw);
  if (refusal) {
    const [, provider, status, written] = refusal;
    const words = providerWords(written.trim());
    const detail = `${PROVIDERS[provider]} (${status})${words ? `: ${words}` : ""}`;
    return { text: byStatus(Number(status)), detail };
  }
  for (const [prefix, text] of PREFIXED)
    if (raw.startsWith(prefix)) return { text, detail: raw.slice(prefix.length).trim() };
  return { text: raw || "AI nepavyko", detail: "" };
}
