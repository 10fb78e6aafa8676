// Over the real core: a start with an IMAP mailbox and no AI set up opens on
// the mail; the settings screen edits the mailbox it shows: after switching
// mailbox inside it, the fields show the new mailbox's values and a change is
// saved into that mailbox only. Both stores are read back.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { invokeCore, startSession, type Session } from "./harness";
import { peersAvailable, startPeers, type Peers } from "./peers";
import { addTestMailbox, plainMail, settleSettings } from "./real-mailbox";

const artifacts = join(import.meta.dirname, "..", "..", "test-artifacts", "ui");
const inNamespace = peersAvailable() && Boolean(process.env.TB_BUILD);

interface Stored {
  user_name: string;
  sig_default: string;
}

// The sender name is the program's; the default signature is each mailbox's own.

describe.skipIf(!inNamespace)("settings and mailboxes over the real core", { timeout: 120_000 }, () => {
  let peers: Peers;
  let s: Session;

  beforeAll(async () => {
    peers = startPeers();
    s = await startSession({ env: { SSL_CERT_FILE: peers.ca } });
    s.page.setDefaultTimeout(20_000);
  });

  afterAll(async () => {
    await s?.close();
    peers?.close();
  });

  const stored = async (id: string): Promise<Stored> => {
    await invokeCore(s.page, "switch_account", { id });
    const got = (await invokeCore(s.page, "get_settings")) as Stored;
    return { user_name: got.user_name, sig_default: got.sig_default };
  };

  test("a start with no AI key set up opens on the mail", async () => {
    // The fresh store's AI provider needs a key that was never given.
    const user = peers.newUser();
    await peers.deliver(user.email, plainMail({ to: user.email, subject: "Be AI", body: "Skaitoma ir be AI." }));
    await addTestMailbox(s.page, peers, user, "Darbas");
    const stored = (await invokeCore(s.page, "get_settings")) as { ai_provider: string; has_anthropic_key: boolean };
    expect([stored.ai_provider, stored.has_anthropic_key]).toEqual(["api", false]);
    await s.page.reload();
    await expect.poll(() => s.page.locator("[data-thread-id]").allInnerTexts(), { timeout: 30_000 }).toEqual([expect.stringContaining("Be AI")]);
    expect(await s.page.getByRole("heading", { name: "Nustatymai" }).count()).toBe(0);
  });

  test("switching inside the settings shows and saves the shown mailbox's values", async () => {
    const signatures = [
      { name: "Darbo", body: "<p>Ona, Darbas</p>" },
      { name: "Namų", body: "<p>Ona</p>" },
    ];
    await settleSettings(s.page, { signatures });
    const a = await addTestMailbox(s.page, peers, peers.newUser(), "Darbas");
    await settleSettings(s.page, { signatures, sig_default: "Darbo" });
    const b = await addTestMailbox(s.page, peers, peers.newUser(), "Namai");
    await settleSettings(s.page, { signatures, sig_default: "Namų" });
    await invokeCore(s.page, "switch_account", { id: a.id });

    await s.page.reload();
    await s.page.getByRole("button", { name: "Nustatymai" }).click();
    const section = (name: string) => s.page.getByRole("navigation").getByRole("button", { name, exact: true }).click();
    // The signature list marks the default one with a star.
    const defaultSignature = s.page.locator("button", { has: s.page.getByLabel("numatytasis", { exact: true }) });
    await section("Rašymas");
    await expect.poll(() => defaultSignature.innerText()).toContain("Darbo");

    await section("Paskyra");
    const mailboxes = s.page.getByRole("region", { name: "Pašto dėžutės" });
    const rowOf = (text: string) => mailboxes.locator("div.flex", { hasText: text }).filter({ has: s.page.getByRole("button") }).first();
    const bEmail = ((await invokeCore(s.page, "list_accounts")) as { accounts: Array<{ id: string; email: string }> }).accounts.find((x) => x.id === b.id)!.email;
    await rowOf(bEmail).getByRole("button", { name: "Perjungti" }).click();
    await rowOf(bEmail).getByText("aktyvi").waitFor();
    // The section stays where the user was.
    await expect.poll(() => s.page.getByRole("navigation").getByRole("button", { name: "Paskyra" }).getAttribute("aria-current")).toBe("page");

    await section("Rašymas");
    await expect.poll(() => defaultSignature.innerText()).toContain("Namų");
    await s.page.getByLabel("Vardas", { exact: true }).fill("Ona Jonaitė");
    await s.page.getByText("Saugoma…").waitFor();
    await s.page.getByText("Pakeitimai išsaugomi automatiškai").waitFor();
    mkdirSync(artifacts, { recursive: true });
    await s.page.screenshot({ path: join(artifacts, "settings-switched-mailbox.png") });

    expect(await stored(b.id)).toEqual({ user_name: "Ona Jonaitė", sig_default: "Namų" });
    expect(await stored(a.id)).toEqual({ user_name: "Ona Jonaitė", sig_default: "Darbo" });
  });
});
