// What a synchronisation's answer means for the window.
import { errorKind, errorText, isGmailLimit } from "@/lib/errors";
import { formatTime } from "@/lib/format";
import { pluralForm } from "@/lib/plural";
import type { AccountInfo, Settings, SyncResult } from "@/lib/types";

export interface SyncOutcome {
  reload: boolean;
  // Start the auto-categorisation and the project assignment.
  sort: boolean;
  // The new status text, or null to leave it as it is.
  status: string | null;
}

export function syncOutcome(result: SyncResult, quiet: boolean, now: Date): SyncOutcome {
  const changed = result.changed > 0;
  let status: string | null = null;
  if (!quiet || changed) {
    const time = formatTime(now);
    const n = result.new_mail.length;
    status = n > 0 ? `${n} ${pluralForm(n, ["naujas laiškas", "nauji laiškai", "naujų laiškų"])} · ${time}` : `Atnaujinta ${time}`;
  }
  return { reload: changed || !quiet, sort: changed || result.full, status };
}

// Failures a quiet synchronisation still shows: the user must sign in again.
const SIGN_IN_PROBLEMS = new Set(["auth", "signed_out"]);

// The status text after a failed synchronisation, or null to leave it.
export function syncFailureStatus(error: unknown, quiet: boolean): string | null {
  const text = errorText(error);
  if (!quiet || isGmailLimit(error) || SIGN_IN_PROBLEMS.has(errorKind(error) ?? "")) return text;
  return null;
}

// A mailbox the window can read: it has an address, and a Gmail mailbox
// also needs the Google client to reach the server.
function usable(a: AccountInfo, s: Settings): boolean {
  return a.email !== "" && (a.kind === "imap" || s.google_client_id !== "");
}

// The settings screen opens by itself only when there is no mailbox to read,
// on the section where mailboxes are added. Reading mail needs no AI. With
// the mailboxes unknown (null), the settings' own address tells.
export function startSection(s: Settings, accounts: AccountInfo[] | null): "account" | null {
  const readable = accounts === null ? s.account_email !== "" && s.google_client_id !== "" : accounts.some((a) => usable(a, s));
  return readable ? null : "account";
}

// No mailbox has an address yet: the first thing to do is to add one.
export function noMailboxYet(accounts: AccountInfo[]): boolean {
  return !accounts.some((a) => a.email !== "");
}

// Signing in to Gmail needs the Google client set up in the settings.
export function googleClientMissing(s: Settings): boolean {
  return s.google_client_id.trim() === "" || !s.has_google_secret;
}
