import { describe, expect, test } from "vitest";
import type { AccountInfo, Counts, Settings, SyncResult } from "@/lib/types";
import { folderActive, folderCount, listTitle } from "./folders";
import { addedNotice } from "./mailboxRules";
import { keyAction, moveIndex, SHORTCUT_LIST, type KeyContext } from "./shortcuts";
import { googleClientMissing, noMailboxYet, startSection, syncFailureStatus, syncOutcome } from "./syncRules";
import { lastLines, notesText } from "./updateRules";

const at = new Date(2026, 11, 16, 9, 5);
const result = (changed: number, newMail = 0, full = false): SyncResult => ({
  changed,
  new_mail: Array.from({ length: newMail }, (_, i) => ({ thread_id: `t${i}`, from: "a", subject: "b" })),
  full,
});

describe("after a synchronisation", () => {
  test.each<[string, SyncResult, boolean, boolean, boolean, string | null]>([
    ["quiet, nothing changed", result(0), true, false, false, null],
    ["quiet, changes without new mail", result(3), true, true, true, "Atnaujinta 09:05"],
    ["quiet, new mail", result(2, 2), true, true, true, "2 nauji laiškai · 09:05"],
    ["eleven new", result(11, 11), false, true, true, "11 naujų laiškų · 09:05"],
    ["twenty-one new", result(21, 21), false, true, true, "21 naujas laiškas · 09:05"],
    ["quiet, a full one without changes", result(0, 0, true), true, false, true, null],
    ["reporting, nothing changed", result(0), false, true, false, "Atnaujinta 09:05"],
    ["reporting, new mail", result(5, 1), false, true, true, "1 naujas laiškas · 09:05"],
  ])("%s", (_n, r, quiet, reload, sort, status) => {
    expect(syncOutcome(r, quiet, at)).toEqual({ reload, sort, status });
  });

  // As the core rejects: the message with the failure's kind beside it.
  const failed = (message: string, kind?: string) => Object.assign(new Error(message), kind ? { kind } : {});
  test.each<[unknown, boolean, string | null]>([
    [failed("Tinklo klaida: nėra ryšio", "network"), false, "Tinklo klaida: nėra ryšio"],
    [failed("Tinklo klaida: nėra ryšio", "network"), true, null],
    [
      failed("Nepavyko atnaujinti Gmail prisijungimo – prisijunk iš naujo. (invalid_grant)", "auth"),
      true,
      "Nepavyko atnaujinti Gmail prisijungimo – prisijunk iš naujo. (invalid_grant)",
    ],
    [failed("token refresh: INVALID_GRANT", "auth"), true, "token refresh: INVALID_GRANT"],
    [failed("Gmail klaida (401 Unauthorized): x", "auth"), true, "Gmail klaida (401 Unauthorized): x"],
    [failed("IMAP klaida: LOGIN failed", "auth"), true, "IMAP klaida: LOGIN failed"],
    [failed("Neprisijungta prie Gmail", "signed_out"), true, "Neprisijungta prie Gmail"],
    [failed("[gmail-limit] Gmail klaida (429): per daug", "rate_limit"), true, "Gmail klaida (429): per daug"],
    [new Error("DB klaida: užrakinta"), true, null],
    // Only the kind tells: a connection failure whose words speak of connecting stays quiet.
    [failed("Nepavyko prisijungti prie imap.x.lt:993: Connection refused", "network"), true, null],
  ])("failure %j, quiet %s → %j", (e, quiet, status) => expect(syncFailureStatus(e, quiet)).toBe(status));
});

describe("the settings screen opens by itself", () => {
  const ok: Settings = {
    google_client_id: "id",
    has_google_secret: true,
    has_anthropic_key: true,
    has_openai_key: false,
    has_gemini_key: false,
    has_custom_key: false,
    custom_base_url: "",
    ai_provider: "api",
    account_email: "ona@gmail.com",
  } as Settings;
  const gmail: AccountInfo = { id: "main", kind: "gmail", email: "ona@gmail.com", name: "" };
  const freshGmail: AccountInfo = { ...gmail, email: "" };
  const imap: AccountInfo = { id: "a1", kind: "imap", email: "a@x.lt", name: "" };
  // Reading mail needs no AI: no provider's key opens the screen.
  test.each<[string, Partial<Settings>, AccountInfo[] | null, "account" | null]>([
    ["everything set", {}, [gmail], null],
    ["Anthropic without its key", { has_anthropic_key: false }, [gmail], null],
    ["OpenAI without its key", { ai_provider: "openai" }, [gmail], null],
    ["custom without an address", { ai_provider: "custom", has_custom_key: true }, [gmail], null],
    ["an IMAP mailbox alone needs no Google client id", { google_client_id: "", has_anthropic_key: false }, [freshGmail, imap], null],
    ["a signed-in Gmail mailbox without the Google client cannot be read", { google_client_id: "" }, [gmail], "account"],
    ["a first start has no mailbox", { account_email: "", has_anthropic_key: false }, [freshGmail], "account"],
    ["a first start with the client set up still has none", { account_email: "" }, [freshGmail], "account"],
    ["mailboxes unknown: the settings' address with a client", {}, null, null],
    ["mailboxes unknown and no address", { account_email: "" }, null, "account"],
  ])("%s", (_n, change, accounts, want) => expect(startSection({ ...ok, ...change }, accounts)).toBe(want));

  test.each<[string, AccountInfo[], boolean]>([
    ["only the fresh Gmail mailbox", [freshGmail], true],
    ["nothing listed", [], true],
    ["an IMAP mailbox", [freshGmail, imap], false],
  ])("no mailbox yet: %s", (_n, accounts, want) => expect(noMailboxYet(accounts)).toBe(want));

  test.each<[string, Partial<Settings>, boolean]>([
    ["id and secret", {}, false],
    ["no id", { google_client_id: "  " }, true],
    ["no secret", { has_google_secret: false }, true],
  ])("Google client missing: %s", (_n, change, want) => expect(googleClientMissing({ ...ok, ...change })).toBe(want));
});

describe("keys", () => {
  const free: KeyContext = { inField: false, blocked: false, escapeClosedPopup: false };
  const key = (k: string, mods: Partial<{ metaKey: boolean; ctrlKey: boolean; altKey: boolean }> = {}) => ({
    key: k,
    metaKey: false,
    ctrlKey: false,
    altKey: false,
    ...mods,
  });
  test.each<[string, ReturnType<typeof key>, Partial<KeyContext>, ReturnType<typeof keyAction>]>([
    ["j", key("j"), {}, { kind: "move", step: 1 }],
    ["ArrowUp", key("ArrowUp"), {}, { kind: "move", step: -1 }],
    ["e archives", key("e"), {}, { kind: "reader", word: "archive" }],
    ["# trashes", key("#"), {}, { kind: "reader", word: "trash" }],
    ["Delete trashes", key("Delete"), {}, { kind: "reader", word: "trash" }],
    ["a replies to all", key("a"), {}, { kind: "reader", word: "replyAll" }],
    ["b snoozes", key("b"), {}, { kind: "reader", word: "snooze" }],
    ["c composes", key("c"), {}, { kind: "compose" }],
    ["/ searches", key("/"), {}, { kind: "search" }],
    ["? lists the shortcuts", key("?"), {}, { kind: "shortcuts" }],
    ["g synchronises", key("g"), {}, { kind: "sync" }],
    ["Escape closes the thread", key("Escape"), {}, { kind: "close" }],
    ["the Escape that closed a menu does nothing", key("Escape"), { escapeClosedPopup: true }, null],
    ["e typed in a field stays there", key("e"), { inField: true }, null],
    ["Escape in a field leaves it", key("Escape"), { inField: true }, { kind: "blur" }],
    ["Ctrl+, in a field opens the settings", key(",", { ctrlKey: true }), { inField: true }, { kind: "settings" }],
    ["Command+, opens the settings", key(",", { metaKey: true }), {}, { kind: "settings" }],
    ["Ctrl+, while a dialog is open", key(",", { ctrlKey: true }), { blocked: true }, { kind: "settings" }],
    ["Ctrl+e is not ours", key("e", { ctrlKey: true }), {}, null],
    ["Alt+j is not ours", key("j", { altKey: true }), {}, null],
    ["keys while the composer or a dialog is open", key("j"), { blocked: true }, null],
    ["an unknown key", key("x"), {}, null],
  ])("%s", (_n, e, ctx, action) => expect(keyAction(e, { ...free, ...ctx })).toEqual(action));

  test.each([
    [-1, 1, 5, 0],
    [-1, -1, 5, 0],
    [0, -1, 5, 0],
    [2, 1, 5, 3],
    [4, 1, 5, 4],
    [0, 1, 0, -1],
  ] as const)("from %d by %d in %d rows → %d", (from, step, length, to) => {
    expect(moveIndex(from, step, length)).toBe(to);
  });

  test("the shortcut list has its 17 rows, with Ctrl on this build", () => {
    expect(SHORTCUT_LIST).toHaveLength(17);
    expect(SHORTCUT_LIST[14]).toEqual({ key: "Ctrl ,", action: "Nustatymai" });
    expect(SHORTCUT_LIST.map((r) => r.key)).not.toContain("⌘ ,");
  });
});

describe("folders", () => {
  const counts: Counts = { inbox_unread: 3, scheduled: 0, folders: { inbox: 3, drafts: 1, trash: 0 } };
  test.each([
    ["inbox", 3],
    ["drafts", 1],
    ["trash", null],
    ["starred", null],
  ] as const)("count of %s", (id, n) => expect(folderCount(id, counts)).toBe(n));
  test("no counts read yet", () => expect(folderCount("inbox", null)).toBeNull());

  test.each([
    ["inbox", "inbox", false, true],
    ["inbox", "cat:reply", false, true],
    ["sent", "cat:reply", false, false],
    ["inbox", "inbox", true, false],
    ["label:Label_1", "label:Label_1", false, true],
  ] as const)("%s active in %s (remote %s): %s", (id, folder, remote, yes) => expect(folderActive(id, folder, remote)).toBe(yes));

  const projects = [{ id: 4, name: "Biudžetas", description: "", threads: 0 }];
  const labels = [{ id: "Label_1", name: "Darbas" }];
  test.each([
    ["inbox", false, "Gautieji"],
    ["cat:newsletter", false, "Gautieji"],
    ["trash", false, "Šiukšlinė"],
    ["inbox", true, "Paieška"],
    ["project:4", false, "Biudžetas"],
    ["project:9", false, "Projektas"],
    ["label:Label_1", false, "Darbas"],
    ["label:gone", false, "Žyma"],
  ] as const)("title of %s (remote %s)", (folder, remote, title) => expect(listTitle(folder, remote, projects, labels)).toBe(title));
});

describe("update texts", () => {
  test("notes headings become versions", () => {
    expect(notesText("## 0.24.0\n- Greitesnė paieška\n## 0.23.1\n- a ## b")).toBe("v0.24.0\n- Greitesnė paieška\nv0.23.1\n- a ## b");
  });
  test.each([
    ["viena", "viena"],
    ["1\n2\n3\n4\n5", "3\n4\n5"],
    ["a\nb\n", "a\nb\n"],
  ])("last lines of %j", (text, tail) => expect(lastLines(text)).toBe(tail));
});

describe("after adding a mailbox", () => {
  const before = {
    active: "main",
    accounts: [
      { id: "main", kind: "gmail" as const, email: "", name: "" },
      { id: "a1", kind: "imap" as const, email: "Ona@Example.lt", name: "Ona" },
    ],
  };
  test.each<[string, string, string, boolean]>([
    ["a new address", "jonas@example.lt", "Pridėta: jonas@example.lt", false],
    ["one listed, letter case aside", "ona@example.lt", "Dėžutė ona@example.lt jau pridėta – perjungta į ją", true],
    ["an empty answer matches no mailbox without an address", "", "Pridėta: ", false],
  ])("%s", (_n, address, title, again) => {
    expect(addedNotice(address, before)).toEqual({ title, again });
  });
});
