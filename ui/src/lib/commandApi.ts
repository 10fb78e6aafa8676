// The one object through which the page calls the core's commands. Each
// method sends the command's name and its arguments under camelCase keys;
// an optional argument the caller leaves out travels as null.
import { invoke } from "./shell";
import type {
  AccountsInfo,
  AiProvider,
  AskResult,
  AskTurn,
  CalStatus,
  Composed,
  Contact,
  Counts,
  Digest,
  ImapAccountInput,
  ImapGuess,
  InviteResponse,
  InviteView,
  Label,
  ListItem,
  Message,
  Project,
  Scheduled,
  SendInput,
  Settings,
  SettingsInput,
  StorageInfo,
  StoreProblem,
  SuggestedProject,
  SyncResult,
  ThreadActionWord,
  UpdateInfo,
  UsageStats,
} from "./types";

export interface SummarizeOptions {
  force?: boolean;
  cachedOnly?: boolean;
}

export type StoredPrefs = Record<string, unknown>;

const orNull = <T>(v: T | undefined | null): T | null => (v === undefined || v === null ? null : v);

export const commandApi = {
  getSettings: () => invoke<Settings>("get_settings"),
  saveSettings: (input: SettingsInput) => invoke<null>("save_settings", { input }),
  login: () => invoke<string>("login"),
  logout: () => invoke<null>("logout"),
  listAccounts: () => invoke<AccountsInfo>("list_accounts"),
  switchAccount: (id: string) => invoke<null>("switch_account", { id }),
  listContacts: () => invoke<Contact[]>("list_contacts"),
  getAutostart: () => invoke<boolean>("get_autostart"),
  setAutostart: (enabled: boolean) => invoke<null>("set_autostart", { enabled }),
  calendarStatus: () => invoke<CalStatus>("calendar_status"),
  storageInfo: () => invoke<StorageInfo>("storage_info"),
  askMail: (question: string, history: AskTurn[]) => invoke<AskResult>("ask_mail", { question, history }),
  inviteFor: (messageId: string) => invoke<InviteView>("invite_for", { messageId }),
  respondInvite: (messageId: string, response: InviteResponse) =>
    invoke<InviteView>("respond_invite", { messageId, response }),
  addInviteToCalendar: (messageId: string) => invoke<InviteView>("add_invite_to_calendar", { messageId }),
  calendarLogin: () => invoke<string>("calendar_login"),
  addGmailAccount: () => invoke<string>("add_gmail_account"),
  addImapAccount: (input: ImapAccountInput) => invoke<string>("add_imap_account", { input }),
  guessImap: (email: string) => invoke<ImapGuess>("guess_imap", { email }),
  removeAccount: (id: string) => invoke<null>("remove_account", { id }),
  storeProblems: () => invoke<StoreProblem[]>("store_problems"),
  rebuildStore: (id: string) => invoke<null>("rebuild_store", { id }),
  sync: () => invoke<SyncResult>("sync"),
  listMessages: (folder: string, search: string, before?: number | null) =>
    invoke<ListItem[]>("list_messages", { folder, search, before: orNull(before) }),
  fillFolder: (folder: string, before?: number | null) =>
    invoke<number>("fill_folder", { folder, before: orNull(before) }),
  counts: () => invoke<Counts>("counts"),
  searchRemote: (query: string) => invoke<ListItem[]>("search_remote", { query }),
  snoozeThread: (threadId: string, until: number, label: string) =>
    invoke<null>("snooze_thread", { threadId, until, label }),
  scheduleSend: (input: SendInput, runAt: number) => invoke<null>("schedule_send", { input, runAt }),
  listScheduled: () => invoke<Scheduled[]>("list_scheduled"),
  cancelScheduled: (id: number) => invoke<null>("cancel_scheduled", { id }),
  resendScheduled: (id: number) => invoke<null>("resend_scheduled", { id }),
  labels: () => invoke<Label[]>("labels"),
  openThread: (threadId: string, markRead = true) => invoke<Message[]>("open_thread", { threadId, markRead }),
  threadAction: (threadId: string, action: ThreadActionWord) => invoke<null>("thread_action", { threadId, action }),
  openAttachment: (messageId: string, attachmentId: string, filename: string) =>
    invoke<null>("open_attachment", { messageId, attachmentId, filename }),
  attachmentData: (messageId: string, attachmentId: string) =>
    invoke<string>("attachment_data", { messageId, attachmentId }),
  openLink: (url: string) => invoke<null>("open_link", { url }),
  draftId: (messageId: string) => invoke<string | null>("draft_id", { messageId }),
  saveAttachment: (messageId: string, attachmentId: string, path: string) =>
    invoke<null>("save_attachment", { messageId, attachmentId, path }),
  // null, or a notice: the message went out but its Sent copy was not filed
  sendEmail: (input: SendInput) => invoke<string | null>("send_email", { input }),
  saveDraft: (input: SendInput) => invoke<string>("save_draft", { input }),
  deleteDraft: (draftId: string) => invoke<null>("delete_draft", { draftId }),
  discardDraft: (messageId: string) => invoke<null>("discard_draft", { messageId }),
  discardThreadDrafts: (threadId: string) => invoke<null>("discard_thread_drafts", { threadId }),
  summarizeMessages: (ids: string[]) => invoke<Array<[string, string]>>("summarize_messages", { ids }),
  summarizeThread: (threadId: string, options: SummarizeOptions = {}) =>
    invoke<string | null>("summarize_thread", {
      threadId,
      force: options.force || null,
      cachedOnly: options.cachedOnly || null,
    }),
  draftReply: (threadId: string, tone: string, instruction: string, current = "") =>
    invoke<string>("draft_reply", { threadId, tone, instruction, current }),
  listProjects: () => invoke<Project[]>("list_projects"),
  suggestProjects: () => invoke<SuggestedProject[]>("suggest_projects"),
  saveProjects: (projects: Project[], reassign: boolean) =>
    invoke<Project[]>("save_projects", { projects, reassign }),
  assignProjects: (limit?: number | null) => invoke<number>("assign_projects", { limit: limit ?? null }),
  setThreadProject: (threadId: string, projectId: number) =>
    invoke<null>("set_thread_project", { threadId, projectId }),
  threadProject: (threadId: string) => invoke<number | null>("thread_project", { threadId }),
  importGmailSignature: () => invoke<string>("import_gmail_signature"),
  inlineSignatureImages: (html: string) => invoke<string>("inline_signature_images", { html }),
  checkGrammar: (text: string) => invoke<string>("check_grammar", { text }),
  composeDraft: (instruction: string, to: string, current = "") =>
    invoke<Composed>("compose_draft", { instruction, to, current }),
  testAi: () => invoke<string>("test_ai"),
  aiModels: (provider: AiProvider | string, baseUrl?: string | null) =>
    invoke<string[]>("ai_models", { provider, baseUrl: baseUrl || null }),
  getPrefs: () => invoke<StoredPrefs>("get_prefs"),
  savePrefs: (prefs: StoredPrefs) => invoke<null>("save_prefs", { prefs }),
  aiUsage: (days: number) => invoke<UsageStats>("ai_usage", { days }),
  clearCache: () => invoke<null>("clear_cache"),
  dataDir: () => invoke<string>("data_dir"),
  categorizeInbox: () => invoke<number>("categorize_inbox"),
  dailyDigest: (days = 1) => invoke<Digest>("daily_digest", { days }),
  learnStyle: () => invoke<string>("learn_style"),
  checkUpdate: () => invoke<UpdateInfo>("check_update"),
  runUpdate: () => invoke<null>("run_update"),
  openUpdateLog: () => invoke<null>("open_update_log"),
};

export type CommandApi = typeof commandApi;
