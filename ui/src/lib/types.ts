// Records as the core sends them (snake_case keys, exactly as they travel).

export interface Snippet {
  name: string;
  body: string;
}

export interface Settings {
  google_client_id: string;
  has_google_secret: boolean;
  has_anthropic_key: boolean;
  has_openai_key: boolean;
  has_gemini_key: boolean;
  has_custom_key: boolean;
  custom_base_url: string;
  ai_provider: string;
  model: string;
  user_name: string;
  signature: string;
  summary_lang: string;
  account_email: string;
  templates: Snippet[];
  signatures: Snippet[];
  style_guide: string;
  auto_categorize: boolean;
  signature_html: string;
  sig_default: string;
}

// What save_settings takes; null (or a left-out key) keeps what is stored.
export interface SettingsInput {
  google_client_id: string;
  google_client_secret?: string | null;
  anthropic_key?: string | null;
  openai_key?: string | null;
  gemini_key?: string | null;
  custom_key?: string | null;
  custom_base_url?: string | null;
  ai_provider: string;
  model: string;
  user_name: string;
  signature: string;
  summary_lang: string;
  templates?: Snippet[] | null;
  signatures?: Snippet[] | null;
  style_guide?: string | null;
  auto_categorize?: boolean | null;
  signature_html?: string | null;
  sig_default?: string | null;
}

export type AccountKind = "gmail" | "imap";

export interface AccountInfo {
  id: string;
  kind: AccountKind;
  email: string;
  name: string;
}

// A mailbox whose store cannot be used (it could not be opened, or its file
// failed the check after the program was not closed as it should be).
export interface StoreProblem {
  account_id: string;
  mailbox: string;
  reason: string;
  can_rebuild: boolean;
}

export interface AccountsInfo {
  active: string;
  accounts: AccountInfo[];
}

export interface ImapAccountInput {
  email: string;
  name: string;
  username: string;
  password: string;
  imap_host: string;
  imap_port: number;
  smtp_host: string;
  smtp_port: number;
}

export interface ImapGuess {
  imap_host: string;
  imap_port: number;
  smtp_host: string;
  smtp_port: number;
  known: boolean;
}

export interface Contact {
  name: string;
  email: string;
  score: number;
}

export interface StorageAccount {
  email: string;
  name: string;
  bytes: number;
  messages: number;
}

export interface StorageInfo {
  app_bytes: number;
  data_bytes: number;
  accounts: StorageAccount[];
  secrets: "keychain" | "file";
  // Why the desktop's keyring is not in use right now; usually empty.
  secrets_note?: string;
}

export interface ListItem {
  id: string;
  thread_id: string;
  from_addr: string;
  to_addr: string;
  subject: string;
  snippet: string;
  date: string;
  internal_date: number;
  is_unread: boolean;
  is_starred: boolean;
  has_attachments: boolean;
  thread_count: number;
  summary: string | null;
  category: string | null;
  labels: string;
}

export interface Counts {
  inbox_unread: number;
  scheduled: number;
  folders: Record<string, number>;
}

export interface Label {
  id: string;
  name: string;
}

export interface Attachment {
  attachment_id: string;
  filename: string;
  mime_type: string;
  size: number;
  content_id: string | null;
}

export interface Message {
  id: string;
  thread_id: string;
  from_addr: string;
  reply_to: string;
  to_addr: string;
  cc: string;
  subject: string;
  date: string;
  snippet: string;
  body_text: string;
  body_html: string;
  internal_date: number;
  is_unread: boolean;
  labels: string;
  message_id_header: string;
  references: string;
  summary: string | null;
  attachments: Attachment[];
  category: string | null;
}

export interface NewMail {
  thread_id: string;
  from: string;
  subject: string;
}

export interface SyncResult {
  changed: number;
  new_mail: NewMail[];
  full: boolean;
}

export type ThreadActionWord = "archive" | "trash" | "untrash" | "star" | "unstar" | "read" | "unread" | "inbox" | "spam" | "delete" | (string & {});

// "sending": going out now (or cut off by a stop, until the next run);
// "accepted": delivered, its Sent copy still to be filed; "failed": refused,
// kept until the user sends it again, edits it or removes it;
// "interrupted": cut off before the server's answer was known, so it may
// have gone out, kept alike.
export type ScheduledKind = "send" | "snooze" | "sending" | "accepted" | "failed" | "interrupted";

export interface Scheduled {
  id: number;
  kind: ScheduledKind;
  run_at: number;
  payload: string;
  label: string;
  // Why the last attempt failed: for good ("failed"), or for now (a "send"
  // past its time that every run tries again). Empty: no failure.
  error?: string;
}

export interface InlineImage {
  token: string;
  name: string;
  data_url: string;
  width: number | null;
}

// The outgoing message, keys in the order the core writes them.
export interface SendInput {
  to: string;
  cc: string;
  subject: string;
  body: string;
  thread_id: string | null;
  reply_to_message_id: string | null;
  attachments: string[]; // local file paths
  forward_from: string | null;
  draft_id: string | null;
  signature_html: string | null;
  inline_images: InlineImage[];
}

export interface Project {
  id: number;
  name: string;
  description: string;
  threads: number;
}

export interface SuggestedProject {
  name: string;
  description: string;
}

export interface AskTurn {
  q: string;
  a: string;
}

export interface AskSource {
  n: number;
  account_id: string;
  account_email: string;
  thread_id: string;
  subject: string;
  from: string;
  date_ms: number;
}

export interface AskResult {
  answer: string;
  sources: AskSource[];
  searched: number;
}

export interface Composed {
  subject: string;
  body: string;
}

export interface DigestItem {
  thread_id: string;
  subject: string;
  text: string;
  amount: string | null;
}

export interface Digest {
  summary: string;
  open: DigestItem[];
  dev_tasks: DigestItem[];
  billing: DigestItem[];
  answered: DigestItem[];
  other: string;
  threads: number;
}

export interface UsageRow {
  key: string;
  calls: number;
  input_tokens: number;
  output_tokens: number;
  cost_usd: number;
  errors: number;
}

export interface UsageStats {
  total: UsageRow;
  by_feature: UsageRow[];
  by_day: UsageRow[];
  by_model: UsageRow[];
}

export type InviteStatus = "needsAction" | "accepted" | "tentative" | "declined" | "cancelled" | "superseded";
export type InviteResponse = "accepted" | "tentative" | "declined";

export interface InviteView {
  message_id: string;
  uid: string;
  method: string;
  summary: string;
  location: string;
  organizer: string;
  start_ms: number;
  end_ms: number;
  all_day: boolean;
  status: InviteStatus;
  gcal_id: string;
  imported: boolean;
  error: string;
  internal_date: number;
  reminded: boolean;
  description: string;
  attendees: string[];
  recurring: boolean;
  calendar_email: string;
  error_kind: "" | "permission" | "api";
}

export interface CalStatus {
  state: "ok" | "permission" | "api" | "no_account" | "error";
  email: string;
  message: string;
}

export interface UpdateInfo {
  current: string;
  available: string | null;
  notes: string | null;
  source_dir: string;
  source_found: boolean;
}

export type AiProvider = "api" | "claude_code" | "openai" | "gemini" | "custom";
