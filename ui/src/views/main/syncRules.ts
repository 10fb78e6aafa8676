// What a synchronisation's answer means for the window.
import { errorText, isGmailLimit } from "@/lib/errors";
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

const SIGN_IN_PROBLEM = /prisijung|login|invalid_grant|401/i;

// The status text after a failed synchronisation, or null to leave it.
export function syncFailureStatus(error: unknown, quiet: boolean): string | null {
  const text = errorText(error);
  if (!quiet || isGmailLimit(error) || SIGN_IN_PROBLEM.test(text)) return text;
  return null;
}

// The settings screen opens by itself when the program cannot work without
// it. Only a Gmail mailbox needs the Google client id; with the mailboxes
// unknown (null) it is asked for.
export function settingsNeeded(s: Settings, accounts: AccountInfo[] | null): boolean {
  const gmail = accounts === null || accounts.some((a) => a.kind === "gmail");
  if (gmail && !s.google_client_id) return true;
  switch (s.ai_provider) {
    case "api":
      return !s.has_anthropic_key;
    case "openai":
      return !s.has_openai_key;
    case "gemini":
      return !s.has_gemini_key;
    case "custom":
      return !s.custom_base_url;
    default:
      return false;
  }
}
