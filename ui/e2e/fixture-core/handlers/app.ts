// Settings, mailboxes, preferences, storage, update.
import type { Handlers } from "./types";

export const appHandlers: Handlers = {
  get_settings: (_a, { data }) => ({ ...data.settings }),
  save_settings: (a, { data }) => {
    const input = a.input as Record<string, unknown>;
    const s = data.settings as unknown as Record<string, unknown>;
    for (const key of ["google_client_id", "ai_provider", "model", "user_name", "signature", "summary_lang"])
      s[key] = String(input[key] ?? "").trim();
    for (const key of ["templates", "signatures", "auto_categorize", "style_guide", "signature_html", "sig_default", "custom_base_url"])
      if (input[key] !== null && input[key] !== undefined) s[key] = input[key];
    const secrets: Record<string, string> = {
      google_client_secret: "has_google_secret",
      anthropic_key: "has_anthropic_key",
      openai_key: "has_openai_key",
      gemini_key: "has_gemini_key",
      custom_key: "has_custom_key",
    };
    for (const [key, flag] of Object.entries(secrets))
      if (typeof input[key] === "string" && (input[key] as string).trim() !== "") s[flag] = true;
    return null;
  },
  login: (_a, { data }) => {
    data.settings.account_email = data.settings.account_email || "aiste@tarnbell.lt";
    return data.settings.account_email;
  },
  logout: (_a, { data }) => {
    data.settings.account_email = "";
    data.messages = [];
    return null;
  },
  list_accounts: (_a, { data }) => data.accounts,
  switch_account: (a, { data }) => {
    const id = String(a.id);
    if (!data.accounts.accounts.some((x) => x.id === id)) throw "Tokios dėžutės nėra";
    if (id === data.accounts.active) return null;
    const other = data.mailboxes[id];
    const leaving = data.accounts.active;
    data.mailboxes[leaving] = { account_email: data.settings.account_email, messages: data.messages };
    data.settings.account_email = other?.account_email ?? "";
    data.messages = other?.messages ?? [];
    delete data.mailboxes[id];
    data.accounts = { ...data.accounts, active: id };
    return null;
  },
  add_gmail_account: (_a, { data }) => {
    const email = "naujas@gmail.com";
    data.accounts.accounts.push({ id: `gmail-${data.accounts.accounts.length}`, kind: "gmail", email, name: "" });
    return email;
  },
  add_imap_account: (a, { data }) => {
    const input = a.input as { email: string; name?: string };
    data.accounts.accounts.push({ id: `imap-${data.accounts.accounts.length + 1}`, kind: "imap", email: input.email, name: input.name ?? "" });
    return input.email;
  },
  guess_imap: (a) => {
    const domain = String(a.email).split("@")[1] ?? "";
    return { imap_host: `imap.${domain}`, imap_port: 993, smtp_host: `smtp.${domain}`, smtp_port: 465, known: false };
  },
  remove_account: (a, { data }) => {
    if (a.id === "main") throw "Pagrindinę dėžutę galima tik atjungti (Nustatymai → Paskyra)";
    if (!data.accounts.accounts.some((x) => x.id === a.id)) throw "Tokios dėžutės nėra";
    data.accounts = {
      active: data.accounts.active === a.id ? "main" : data.accounts.active,
      accounts: data.accounts.accounts.filter((x) => x.id !== a.id),
    };
    return null;
  },
  // Sound stores; a test that needs a damaged one overrides the answer.
  store_problems: () => [],
  rebuild_store: () => null,
  get_autostart: (_a, { data }) => data.autostart,
  set_autostart: (a, { data }) => {
    data.autostart = Boolean(a.enabled);
    return null;
  },
  storage_info: (_a, { data }) => data.storage,
  get_prefs: (_a, { data }) => structuredClone(data.prefs),
  save_prefs: (a, { data }) => {
    data.prefs = structuredClone(a.prefs as Record<string, unknown>);
    return null;
  },
  clear_cache: (_a, { data }) => {
    data.messages = [];
    return null;
  },
  data_dir: (_a, { data }) => data.dataDir,
  check_update: (_a, { data }) => data.update,
  run_update: () => null,
  open_update_log: () => null,
  import_gmail_signature: () => "<p>Pagarbiai,<br><b>Aistė Petraitė</b></p>",
};
