// The main window over the real core and the test Dovecot: an IMAP mailbox
// added through the core, the window's synchronisation filling the sidebar
// counts and the list, and a new delivery brought in by a focus event.
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { startSession, type Session } from "./harness";
import { peersAvailable, startPeers, type Peers } from "./peers";
import { addTestMailbox, plainMail, settleSettings } from "./real-mailbox";

const inNamespace = peersAvailable() && Boolean(process.env.TB_BUILD);

describe.skipIf(!inNamespace)("an IMAP mailbox in the main window", () => {
  let peers: Peers;
  let s: Session;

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
    await peers.deliver(user.email, plainMail({ to: user.email, from: "Rūta <ruta@imone.lt>", subject: "Sąskaita už gruodį", body: "Siunčiu sąskaitą.", date: new Date(now - 7_200_000) }));
    // The list orders by the server's arrival time, which counts whole
    // seconds: two deliveries within one second would tie.
    await new Promise((r) => setTimeout(r, 1_100));
    await peers.deliver(user.email, plainMail({ to: user.email, from: "Jonas <jonas@imone.lt>", subject: "Susitikimas rytoj", body: "Ar tinka 10 val.?", date: new Date(now - 3_600_000) }));

    await settleSettings(s.page);
    const { address } = await addTestMailbox(s.page, peers, user, "Darbas");
    expect(address).toBe(user.email);

    await s.page.reload();
    const inbox = s.page.locator('aside [data-folder="inbox"]');
    await expect.poll(() => inbox.innerText(), { timeout: 20_000 }).toMatch(/Gautieji\s*2/);
    await expect.poll(() => s.page.locator("[data-thread-id]").allInnerTexts()).toEqual([
      expect.stringContaining("Susitikimas rytoj"),
      expect.stringContaining("Sąskaita už gruodį"),
    ]);
    expect(await s.page.locator("aside").innerText()).toContain(user.email);
    await expect.poll(() => s.page.locator("section > p").last().innerText()).toMatch(/^Atnaujinta \d\d:\d\d$/);

    await peers.deliver(user.email, plainMail({ to: user.email, from: "Šarūnas <sarunas@imone.lt>", subject: "Naujas užsakymas", body: "Prašau patvirtinti.", date: new Date() }));
    await s.page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await expect.poll(() => s.page.locator("[data-thread-id]").first().innerText(), { timeout: 20_000 }).toContain("Naujas užsakymas");
    await expect.poll(() => inbox.innerText()).toMatch(/Gautieji\s*3/);
    await expect.poll(() => s.page.locator("section > p").last().innerText()).toMatch(/^1 naujas laiškas · \d\d:\d\d$/);
  });
});
