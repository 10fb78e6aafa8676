// The main window over the real core and the test Dovecot: an IMAP mailbox
// added through the core, the window's synchronisation filling the sidebar
// counts and the list, and a new delivery brought in by a focus event.
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { startSession, type Session } from "./harness";
import { peersAvailable, startPeers, type Peers } from "./peers";

const inNamespace = peersAvailable() && Boolean(process.env.TB_BUILD);

function mail(to: string, from: string, subject: string, body: string, date: Date): string {
  return [
    `From: ${from}`,
    `To: ${to}`,
    `Subject: ${subject}`,
    `Date: ${date.toUTCString()}`,
    `Message-ID: <${Math.random().toString(36).slice(2)}@imone.lt>`,
    "MIME-Version: 1.0",
    "Content-Type: text/plain; charset=utf-8",
    "Content-Transfer-Encoding: 8bit",
    "",
    body,
    "",
  ].join("\r\n");
}

describe.skipIf(!inNamespace)("an IMAP mailbox in the main window", () => {
  let peers: Peers;
  let s: Session;
  const invoke = (name: string, args: Record<string, unknown> = {}) =>
    s.page.evaluate(([n, a]) => window.__TB_SHELL__!.invoke(n as string, a as Record<string, unknown>), [name, args] as const);

  beforeAll(async () => {
    peers = startPeers();
    s = await startSession({ env: { SSL_CERT_FILE: peers.ca } });
  });

  afterAll(async () => {
    await s?.close();
    peers?.close();
  });

  test("sync fills counts and list; a delivery and a focus bring the new message", async () => {
    const user = peers.newUser();
    const now = Date.now();
    await peers.deliver(user.email, mail(user.email, "Rūta <ruta@imone.lt>", "Sąskaita už gruodį", "Siunčiu sąskaitą.", new Date(now - 7_200_000)));
    // The list orders by the server's arrival time, which counts whole
    // seconds: two deliveries within one second would tie.
    await new Promise((r) => setTimeout(r, 1_100));
    await peers.deliver(user.email, mail(user.email, "Jonas <jonas@imone.lt>", "Susitikimas rytoj", "Ar tinka 10 val.?", new Date(now - 3_600_000)));

    // What the settings screen would otherwise ask for first.
    await invoke("save_settings", {
      input: {
        google_client_id: "e2e-client.apps.googleusercontent.com",
        ai_provider: "claude_code",
        model: "",
        user_name: "Ona",
        signature: "",
        summary_lang: "lietuvių",
      },
    });
    const address = await invoke("add_imap_account", {
      input: {
        email: user.email,
        name: "Darbas",
        username: user.email,
        password: user.password,
        imap_host: peers.host,
        imap_port: peers.imapPort,
        smtp_host: peers.host,
        smtp_port: peers.smtpsPort,
      },
    });
    expect(address).toBe(user.email);
    const accounts = (await invoke("list_accounts")) as { active: string; accounts: Array<{ id: string; email: string }> };
    const id = accounts.accounts.find((a) => a.email === user.email)!.id;
    if (accounts.active !== id) await invoke("switch_account", { id });

    await s.page.reload();
    const inbox = s.page.locator('aside [data-folder="inbox"]');
    await expect.poll(() => inbox.innerText(), { timeout: 20_000 }).toMatch(/Gautieji\s*2/);
    await expect.poll(() => s.page.locator("[data-thread-id]").allInnerTexts()).toEqual([
      expect.stringContaining("Susitikimas rytoj"),
      expect.stringContaining("Sąskaita už gruodį"),
    ]);
    expect(await s.page.locator("aside").innerText()).toContain(user.email);
    await expect.poll(() => s.page.locator("section > p").last().innerText()).toMatch(/^Atnaujinta \d\d:\d\d$/);

    await peers.deliver(user.email, mail(user.email, "Šarūnas <sarunas@imone.lt>", "Naujas užsakymas", "Prašau patvirtinti.", new Date()));
    await s.page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await expect.poll(() => s.page.locator("[data-thread-id]").first().innerText(), { timeout: 20_000 }).toContain("Naujas užsakymas");
    await expect.poll(() => inbox.innerText()).toMatch(/Gautieji\s*3/);
    await expect.poll(() => s.page.locator("section > p").last().innerText()).toMatch(/^1 nauji laiškai · \d\d:\d\d$/);
  });
});
