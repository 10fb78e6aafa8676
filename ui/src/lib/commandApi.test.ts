import { readFileSync } from "node:fs";
import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { commandApi } from "./commandApi";
import type { SendInput } from "./types";

// The core's command table, read from its source.
function coreCommands(): string[] {
  const source = readFileSync(new URL("../../../src/app/commands.cpp", import.meta.url), "utf8");
  const table = source.slice(source.indexOf("kCommands{{"), source.indexOf("}};"));
  return [...table.matchAll(/\{"([a-z_]+)",/g)].map((m) => m[1]);
}

type Sent = { name: string; args: unknown };
let sent: Sent[] = [];

beforeEach(() => {
  sent = [];
  (globalThis as unknown as { window: unknown }).window = {
    __TB_SHELL__: {
      invoke: (name: string, args: unknown) => {
        sent.push({ name, args });
        return Promise.resolve(null);
      },
    },
  };
});

afterEach(() => {
  delete (globalThis as unknown as { window?: unknown }).window;
});

const input = { to: "a@b.lt" } as SendInput;
const api = commandApi;

// [call, command, arguments]
const CASES: Array<[string, () => Promise<unknown>, string, Record<string, unknown>]> = [
  ["getSettings", () => api.getSettings(), "get_settings", {}],
  ["saveSettings", () => api.saveSettings({ google_client_id: "x" } as never), "save_settings", { input: { google_client_id: "x" } }],
  ["login", () => api.login(), "login", {}],
  ["logout", () => api.logout(), "logout", {}],
  ["listAccounts", () => api.listAccounts(), "list_accounts", {}],
  ["switchAccount", () => api.switchAccount("imap-1"), "switch_account", { id: "imap-1" }],
  ["listContacts", () => api.listContacts(), "list_contacts", {}],
  ["getAutostart", () => api.getAutostart(), "get_autostart", {}],
  ["setAutostart", () => api.setAutostart(true), "set_autostart", { enabled: true }],
  ["calendarStatus", () => api.calendarStatus(), "calendar_status", {}],
  ["storageInfo", () => api.storageInfo(), "storage_info", {}],
  ["askMail", () => api.askMail("Kas?", [{ q: "a", a: "b" }]), "ask_mail", { question: "Kas?", history: [{ q: "a", a: "b" }] }],
  ["inviteFor", () => api.inviteFor("m1"), "invite_for", { messageId: "m1" }],
  ["respondInvite", () => api.respondInvite("m1", "accepted"), "respond_invite", { messageId: "m1", response: "accepted" }],
  ["addInviteToCalendar", () => api.addInviteToCalendar("m1"), "add_invite_to_calendar", { messageId: "m1" }],
  ["calendarLogin", () => api.calendarLogin(), "calendar_login", {}],
  ["addGmailAccount", () => api.addGmailAccount(), "add_gmail_account", {}],
  ["addImapAccount", () => api.addImapAccount({ email: "x@y.lt" } as never), "add_imap_account", { input: { email: "x@y.lt" } }],
  ["guessImap", () => api.guessImap("x@y.lt"), "guess_imap", { email: "x@y.lt" }],
  ["removeAccount", () => api.removeAccount("imap-1"), "remove_account", { id: "imap-1" }],
  ["storeProblems", () => api.storeProblems(), "store_problems", {}],
  ["rebuildStore", () => api.rebuildStore("a1"), "rebuild_store", { id: "a1" }],
  ["sync", () => api.sync(), "sync", {}],
  ["listMessages", () => api.listMessages("inbox", "labas"), "list_messages", { folder: "inbox", search: "labas", before: null }],
  ["listMessages before", () => api.listMessages("inbox", "", 1700), "list_messages", { folder: "inbox", search: "", before: 1700 }],
  ["fillFolder", () => api.fillFolder("sent"), "fill_folder", { folder: "sent", before: null }],
  ["fillFolder before", () => api.fillFolder("sent", 5), "fill_folder", { folder: "sent", before: 5 }],
  ["counts", () => api.counts(), "counts", {}],
  ["searchRemote", () => api.searchRemote("q"), "search_remote", { query: "q" }],
  ["snoozeThread", () => api.snoozeThread("t1", 9, "L"), "snooze_thread", { threadId: "t1", until: 9, label: "L" }],
  ["scheduleSend", () => api.scheduleSend(input, 7), "schedule_send", { input, runAt: 7 }],
  ["listScheduled", () => api.listScheduled(), "list_scheduled", {}],
  ["cancelScheduled", () => api.cancelScheduled(3), "cancel_scheduled", { id: 3 }],
  ["resendScheduled", () => api.resendScheduled(3), "resend_scheduled", { id: 3 }],
  ["labels", () => api.labels(), "labels", {}],
  ["openThread", () => api.openThread("t1"), "open_thread", { threadId: "t1", markRead: true }],
  ["openThread unread", () => api.openThread("t1", false), "open_thread", { threadId: "t1", markRead: false }],
  ["threadAction", () => api.threadAction("t1", "archive"), "thread_action", { threadId: "t1", action: "archive" }],
  ["openAttachment", () => api.openAttachment("m", "a", "f.pdf"), "open_attachment", { messageId: "m", attachmentId: "a", filename: "f.pdf" }],
  ["attachmentData", () => api.attachmentData("m", "a"), "attachment_data", { messageId: "m", attachmentId: "a" }],
  ["openLink", () => api.openLink("https://x.lt"), "open_link", { url: "https://x.lt" }],
  ["draftId", () => api.draftId("m"), "draft_id", { messageId: "m" }],
  ["saveAttachment", () => api.saveAttachment("m", "a", "/tmp/f"), "save_attachment", { messageId: "m", attachmentId: "a", path: "/tmp/f" }],
  ["sendEmail", () => api.sendEmail(input), "send_email", { input }],
  ["saveDraft", () => api.saveDraft(input), "save_draft", { input }],
  ["deleteDraft", () => api.deleteDraft("d"), "delete_draft", { draftId: "d" }],
  ["discardDraft", () => api.discardDraft("m"), "discard_draft", { messageId: "m" }],
  ["discardThreadDrafts", () => api.discardThreadDrafts("t"), "discard_thread_drafts", { threadId: "t" }],
  ["summarizeMessages", () => api.summarizeMessages(["m"]), "summarize_messages", { ids: ["m"] }],
  ["summarizeThread", () => api.summarizeThread("t"), "summarize_thread", { threadId: "t", force: null, cachedOnly: null }],
  ["summarizeThread options", () => api.summarizeThread("t", { force: true, cachedOnly: false }), "summarize_thread", { threadId: "t", force: true, cachedOnly: null }],
  ["draftReply", () => api.draftReply("t", "formal", "trumpai"), "draft_reply", { threadId: "t", tone: "formal", instruction: "trumpai", current: "" }],
  ["listProjects", () => api.listProjects(), "list_projects", {}],
  ["suggestProjects", () => api.suggestProjects(), "suggest_projects", {}],
  ["saveProjects", () => api.saveProjects([], true), "save_projects", { projects: [], reassign: true }],
  ["assignProjects", () => api.assignProjects(40), "assign_projects", { limit: 40 }],
  ["assignProjects default", () => api.assignProjects(), "assign_projects", { limit: null }],
  ["assignProjects zero", () => api.assignProjects(0), "assign_projects", { limit: 0 }],
  ["setThreadProject", () => api.setThreadProject("t", 0), "set_thread_project", { threadId: "t", projectId: 0 }],
  ["threadProject", () => api.threadProject("t"), "thread_project", { threadId: "t" }],
  ["importGmailSignature", () => api.importGmailSignature(), "import_gmail_signature", {}],
  ["inlineSignatureImages", () => api.inlineSignatureImages("<p>"), "inline_signature_images", { html: "<p>" }],
  ["checkGrammar", () => api.checkGrammar("tekstas"), "check_grammar", { text: "tekstas" }],
  ["composeDraft", () => api.composeDraft("parašyk", "a@b.lt"), "compose_draft", { instruction: "parašyk", to: "a@b.lt", current: "" }],
  ["testAi", () => api.testAi(), "test_ai", {}],
  ["aiModels", () => api.aiModels("openai"), "ai_models", { provider: "openai", baseUrl: null }],
  ["aiModels custom", () => api.aiModels("custom", "http://127.0.0.1:1"), "ai_models", { provider: "custom", baseUrl: "http://127.0.0.1:1" }],
  ["getPrefs", () => api.getPrefs(), "get_prefs", {}],
  ["savePrefs", () => api.savePrefs({ theme: "dark" }), "save_prefs", { prefs: { theme: "dark" } }],
  ["aiUsage", () => api.aiUsage(30), "ai_usage", { days: 30 }],
  ["clearCache", () => api.clearCache(), "clear_cache", {}],
  ["dataDir", () => api.dataDir(), "data_dir", {}],
  ["categorizeInbox", () => api.categorizeInbox(), "categorize_inbox", {}],
  ["dailyDigest", () => api.dailyDigest(), "daily_digest", { days: 1 }],
  ["dailyDigest week", () => api.dailyDigest(7), "daily_digest", { days: 7 }],
  ["learnStyle", () => api.learnStyle(), "learn_style", {}],
  ["checkUpdate", () => api.checkUpdate(), "check_update", {}],
  ["runUpdate", () => api.runUpdate(), "run_update", {}],
  ["openUpdateLog", () => api.openUpdateLog(), "open_update_log", {}],
];

describe("commandApi", () => {
  test.each(CASES)("%s sends its command and keys", async (_label, call, name, args) => {
    await call();
    expect(sent).toEqual([{ name, args }]);
  });

  test("covers the core's command table, one method per command", () => {
    const core = coreCommands();
    expect(core).toHaveLength(71);
    expect(new Set(CASES.map((c) => c[2]))).toEqual(new Set(core));
    expect(Object.keys(commandApi)).toHaveLength(71);
    const methods = new Set(CASES.map((c) => c[0].split(" ")[0]));
    expect(methods).toEqual(new Set(Object.keys(commandApi)));
  });

  test("a rejection reaches the caller as the core's text", async () => {
    (globalThis as unknown as { window: unknown }).window = {
      __TB_SHELL__: { invoke: () => Promise.reject("Tokios dėžutės nėra") },
    };
    await expect(api.switchAccount("x")).rejects.toBe("Tokios dėžutės nėra");
  });
});
