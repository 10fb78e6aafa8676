// What the settings screen edits and what one save sends.
import type { Settings, SettingsInput, Snippet } from "@/lib/types";

export const SETTINGS_SECTIONS = [
  { id: "account", name: "Paskyra" },
  { id: "general", name: "Bendrieji" },
  { id: "appearance", name: "Išvaizda" },
  { id: "writing", name: "Rašymas" },
  { id: "snippets", name: "Šablonai" },
  { id: "ai", name: "AI" },
  { id: "usage", name: "AI naudojimas" },
  { id: "shortcuts", name: "Trumpiniai" },
  { id: "about", name: "Apie" },
] as const;

export type SectionId = (typeof SETTINGS_SECTIONS)[number]["id"];

export const AUTOSAVE_MS = 900;

export interface SettingsDraft {
  google_client_id: string;
  custom_base_url: string;
  ai_provider: string;
  model: string;
  user_name: string;
  signature: string;
  summary_lang: string;
  templates: Snippet[];
  signatures: Snippet[];
  style_guide: string;
  sig_default: string;
  auto_categorize: boolean;
}

export const SECRET_KEYS = ["google_client_secret", "anthropic_key", "openai_key", "gemini_key", "custom_key"] as const;
export type SecretKey = (typeof SECRET_KEYS)[number];
export type Secrets = Record<SecretKey, string>;
export type SentSecrets = Partial<Record<SecretKey, string>>;

export const NO_SECRETS: Secrets = {
  google_client_secret: "",
  anthropic_key: "",
  openai_key: "",
  gemini_key: "",
  custom_key: "",
};

export function draftFrom(s: Settings): SettingsDraft {
  return {
    google_client_id: s.google_client_id ?? "",
    custom_base_url: s.custom_base_url ?? "",
    ai_provider: s.ai_provider ?? "",
    model: s.model ?? "",
    user_name: s.user_name ?? "",
    signature: s.signature ?? "",
    summary_lang: s.summary_lang ?? "",
    templates: s.templates ?? [],
    signatures: s.signatures ?? [],
    style_guide: s.style_guide ?? "",
    sig_default: s.sig_default ?? "",
    auto_categorize: s.auto_categorize ?? true,
  };
}

// The secrets one save may carry: typed ones whose field the user is not in
// (a key being typed is never sent half-done).
export function sendableSecrets(secrets: Secrets, focused: SecretKey | null): SentSecrets {
  const out: SentSecrets = {};
  for (const key of SECRET_KEYS) if (secrets[key] !== "" && key !== focused) out[key] = secrets[key];
  return out;
}

// After a successful save only the fields still holding what was sent are emptied.
export function secretsAfterSave(current: Secrets, sent: SentSecrets): Secrets {
  const out = { ...current };
  for (const key of SECRET_KEYS) if (sent[key] !== undefined && current[key] === sent[key]) out[key] = "";
  return out;
}

export function withoutBlank(list: Snippet[]): Snippet[] {
  return list.filter((s) => s.name.trim() !== "" || s.body.trim() !== "");
}

export function buildSettingsInput(draft: SettingsDraft, sent: SentSecrets): SettingsInput {
  const input: SettingsInput = {
    google_client_id: draft.google_client_id,
    custom_base_url: draft.custom_base_url,
    ai_provider: draft.ai_provider,
    model: draft.model,
    user_name: draft.user_name,
    signature: draft.signature,
    summary_lang: draft.summary_lang,
    style_guide: draft.style_guide,
    sig_default: draft.sig_default,
    auto_categorize: draft.auto_categorize,
    templates: withoutBlank(draft.templates),
    signatures: withoutBlank(draft.signatures),
  };
  for (const key of SECRET_KEYS) input[key] = sent[key] ?? null;
  return input;
}

const REMOTE_IMG = /<img\b[^>]*\bsrc\s*=\s*(?:"|')https?:/i;

export function hasRemoteImage(html: string): boolean {
  return REMOTE_IMG.test(html);
}

// "…@imone.lt" → "IMONE"; taken names get " 2", " 3", ….
export function importedSignatureName(accountEmail: string, taken: string[]): string {
  const at = accountEmail.indexOf("@");
  const base = (at < 0 ? "Gmail" : accountEmail.slice(at + 1)).split(".")[0].toUpperCase();
  const names = new Set(taken);
  if (!names.has(base)) return base;
  for (let n = 2; ; n++) if (!names.has(`${base} ${n}`)) return `${base} ${n}`;
}

export function groupedCount(n: number): string {
  return n.toLocaleString("lt-LT");
}
