// A plain-text reply through the test Dovecot and the real core: shown as
// text (no frame), its quoted history folded behind "•••", the addresses in
// it linked, in the light and the dark theme.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { startSession, invokeCore, type Session } from "./harness";
import { peersAvailable, startPeers, type Peers } from "./peers";
import { addTestMailbox, plainMail, settleSettings } from "./real-mailbox";

const artifacts = join(import.meta.dirname, "..", "..", "test-artifacts", "ui");
const WAIT = { timeout: 20_000 };

const reply = (to: string) =>
  plainMail({
    to,
    subject: "Re: Susitikimas penktadienį",
    body: [
      "Tinka, iki penktadienio.",
      "Jei kas pasikeistų, rašyk ruta@tarnbell.test arba žr. www.tarnbell.test",
      "",
      "2026-05-04 10:00, Ona Onaitė <ona@tarnbell.test> rašė:",
      "> Ar tinka penktadienį 14 val.?",
      "> Ona",
    ].join("\r\n"),
  });

const inNamespace = peersAvailable() && Boolean(process.env.TB_BUILD);
let peers: Peers;
let s: Session;

beforeAll(async () => {
  if (!inNamespace) return;
  peers = startPeers();
  const user = peers.newUser();
  await peers.deliver(user.email, reply(user.email));
  s = await startSession({ env: { SSL_CERT_FILE: peers.ca } });
  await s.page.waitForFunction(() => typeof window.__TB_SHELL__?.invoke === "function");
  await settleSettings(s.page);
  await addTestMailbox(s.page, peers, user, "Skaitytoja");
});

afterAll(async () => {
  await s?.close();
  peers?.close();
});

describe.skipIf(!inNamespace)("a plain-text IMAP reply in the reader", () => {
  test.each(["light", "dark"] as const)(
    "folds its quote and links its addresses (%s)",
    async (theme) => {
      const { page } = s;
      const prefs = (await invokeCore(page, "get_prefs")) as Record<string, unknown>;
      await invokeCore(page, "save_prefs", { prefs: { ...prefs, theme } });
      await page.reload();
      await expect.poll(() => page.evaluate(() => document.documentElement.classList.contains("dark")), WAIT).toBe(theme === "dark");

      const row = page.locator("[data-thread-id]").filter({ hasText: "Re: Susitikimas penktadienį" });
      await row.waitFor(WAIT);
      await row.click();
      const card = page.locator("article[data-message-id]");
      await card.getByText("Tinka, iki penktadienio.").waitFor(WAIT);

      // text, not a frame; the history is folded away until asked for
      expect(await page.locator('iframe[title="laiškas"]').count()).toBe(0);
      expect(await card.getByText("Ar tinka penktadienį 14 val.?").count()).toBe(0);
      expect(await card.getByRole("link", { name: "ruta@tarnbell.test" }).getAttribute("href")).toBe("mailto:ruta@tarnbell.test");
      expect(await card.getByRole("link", { name: "www.tarnbell.test" }).getAttribute("href")).toBe("https://www.tarnbell.test");
      mkdirSync(artifacts, { recursive: true });
      await page.screenshot({ path: join(artifacts, `reader-plain-imap-${theme}-folded.png`) });

      await card.getByRole("button", { name: "Ankstesnė korespondencija" }).click();
      await card.getByText("> Ar tinka penktadienį 14 val.?").waitFor(WAIT);
      expect(await card.getByRole("link", { name: "ona@tarnbell.test" }).count()).toBe(1);
      await page.screenshot({ path: join(artifacts, `reader-plain-imap-${theme}-open.png`) });
    },
    90_000,
  );
});
