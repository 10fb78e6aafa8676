// The settings screen and the add-account dialog over the real core and the
// test Dovecot and Postfix: a fresh data folder opens the settings; two IMAP
// mailboxes are added through the dialog (a wrong password first), switched
// between, and the cache is cleared and filled again from the server.
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { startSession, type Session } from "./harness";
import { peersAvailable, startPeers, type Peers } from "./peers";
import { plainMail } from "./real-mailbox";

const inNamespace = peersAvailable() && Boolean(process.env.TB_BUILD);

describe.skipIf(!inNamespace)("settings over the real core", { timeout: 180_000 }, () => {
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

  const dialog = () => s.page.getByRole("dialog", { name: "Pridėti pašto dėžutę" });
  const field = (label: string) => dialog().getByLabel(label, { exact: true });
  const rows = () => s.page.locator("[data-thread-id]");
  const section = (name: string) => s.page.getByRole("navigation").getByRole("button", { name, exact: true }).click();

  async function addMailbox(email: string, password: string) {
    await section("Paskyra");
    await s.page.getByRole("button", { name: "Pridėti dėžutę" }).click();
    await dialog().getByRole("button", { name: /Kitas paštas/ }).click();
    await field("El. paštas").fill(email);
    await field("Slaptažodis").click();
    // The test domain is unknown to the guess: the server fields open.
    await field("IMAP serveris").waitFor();
    await field("IMAP serveris").fill(peers.host);
    await field("SMTP serveris").fill(peers.host);
    await field("Prievadas").first().fill(String(peers.imapPort));
    await field("Prievadas").nth(1).fill(String(peers.smtpsPort));
    await field("Slaptažodis").fill(password);
    await dialog().getByRole("button", { name: "Pridėti", exact: true }).click();
  }

  test("add two mailboxes through the dialog, switch between them, clear the cache", async () => {
    await s.page.getByRole("heading", { name: "Nustatymai" }).waitFor();
    const first = peers.newUser();
    const second = peers.newUser();
    await peers.deliver(first.email, plainMail({ to: first.email, from: "Rūta <ruta@imone.lt>", subject: "Pirmos dėžutės laiškas", body: "Sveiki." }));
    await peers.deliver(second.email, plainMail({ to: second.email, from: "Rūta <ruta@imone.lt>", subject: "Antros dėžutės laiškas", body: "Sveiki." }));

    await addMailbox(first.email, `${first.password}-blogas`);
    const error = dialog().getByRole("alert");
    await error.waitFor();
    expect((await error.innerText()).length).toBeGreaterThan(0);
    expect(await field("El. paštas").inputValue()).toBe(first.email);
    expect(await field("IMAP serveris").inputValue()).toBe(peers.host);
    await field("Slaptažodis").fill(first.password);
    await dialog().getByRole("button", { name: "Pridėti", exact: true }).click();
    await expect.poll(() => dialog().count(), { timeout: 30_000 }).toBe(0);
    const mailboxes = s.page.getByRole("region", { name: "Pašto dėžutės" });
    await mailboxes.getByText(first.email).waitFor();

    await addMailbox(second.email, second.password);
    await expect.poll(() => dialog().count(), { timeout: 30_000 }).toBe(0);
    await mailboxes.getByText(second.email).waitFor();

    // Switch to the first one, back to the mail: its inbox comes from the server.
    const rowOf = (email: string) => mailboxes.locator("div.flex", { hasText: email }).filter({ has: s.page.getByRole("button") }).first();
    if ((await rowOf(first.email).getByRole("button", { name: "Perjungti" }).count()) > 0) await rowOf(first.email).getByRole("button", { name: "Perjungti" }).click();
    await rowOf(first.email).getByText("aktyvi").waitFor();
    await s.page.getByRole("button", { name: "Atgal į paštą" }).click();
    await expect.poll(() => rows().allInnerTexts(), { timeout: 30_000 }).toEqual([expect.stringContaining("Pirmos dėžutės laiškas")]);

    await s.page.locator("body").press("Control+,");
    await section("Paskyra");
    await rowOf(second.email).getByRole("button", { name: "Perjungti" }).click();
    await rowOf(second.email).getByText("aktyvi").waitFor();
    await s.page.getByRole("button", { name: "Atgal į paštą" }).click();
    await expect.poll(() => rows().allInnerTexts(), { timeout: 30_000 }).toEqual([expect.stringContaining("Antros dėžutės laiškas")]);

    // Clearing the cache empties the store; the list fills again from the server.
    await s.page.locator("body").press("Control+,");
    await section("Apie");
    await s.page.getByRole("button", { name: "Išvalyti talpyklą" }).click();
    await s.page.getByText("✓ Išvalyta – laiškai atsisiųs per kelias sekundes").waitFor();
    await s.page.getByRole("button", { name: "Atgal į paštą" }).click();
    await s.page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await expect.poll(() => rows().allInnerTexts(), { timeout: 30_000 }).toEqual([expect.stringContaining("Antros dėžutės laiškas")]);
  });
});
