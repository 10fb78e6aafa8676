// What the real-core browser files share: plain mail to deliver to the test
// Dovecot, and an IMAP mailbox of a test user set up through the core as the
// settings screen and the add-account dialog would, made the active one.
import type { Page } from "playwright-core";
import { invokeCore } from "./harness";
import type { Peers } from "./peers";

export interface PlainMail {
  to: string;
  subject: string;
  body: string;
  from?: string;
  date?: Date | string;
  messageId?: string;
}

export function plainMail(m: PlainMail): string {
  const date = m.date ?? new Date(Date.now() - 3_600_000);
  return [
    `From: ${m.from ?? "Rūta Jonaitė <ruta@tarnbell.test>"}`,
    `To: ${m.to}`,
    `Subject: ${m.subject}`,
    `Date: ${typeof date === "string" ? date : date.toUTCString()}`,
    `Message-ID: <${m.messageId ?? Math.random().toString(36).slice(2)}@tarnbell.test>`,
    "MIME-Version: 1.0",
    "Content-Type: text/plain; charset=utf-8",
    "Content-Transfer-Encoding: 8bit",
    "",
    m.body,
    "",
  ].join("\r\n");
}

// Settled settings, so that the window does not open the settings screen of a
// first start.
export async function settleSettings(page: Page, input: Record<string, unknown> = {}): Promise<void> {
  await invokeCore(page, "save_settings", {
    input: {
      google_client_id: "e2e-client.apps.googleusercontent.com",
      ai_provider: "claude_code",
      model: "",
      user_name: "Ona",
      signature: "",
      summary_lang: "lietuvių",
      ...input,
    },
  });
}

// Adds the user's mailbox on the test servers and makes it the active one;
// gives the address the core answered and the mailbox's id.
export async function addTestMailbox(
  page: Page,
  peers: Peers,
  user: { email: string; password: string },
  name: string,
): Promise<{ address: unknown; id: string }> {
  const address = await invokeCore(page, "add_imap_account", {
    input: {
      email: user.email,
      name,
      username: user.email,
      password: user.password,
      imap_host: peers.host,
      imap_port: peers.imapPort,
      smtp_host: peers.host,
      smtp_port: peers.smtpsPort,
    },
  });
  const accounts = (await invokeCore(page, "list_accounts")) as { active: string; accounts: Array<{ id: string; email: string }> };
  const id = accounts.accounts.find((a) => a.email === user.email)!.id;
  if (accounts.active !== id) await invokeCore(page, "switch_account", { id });
  return { address, id };
}
