// The reader over the real core: a reply with a picture by content id, an
// attachment and quoted history, delivered to the test Dovecot; opened,
// archived and brought back with "Atšaukti", its attachment saved through
// the save dialog. The server and the store agree at the end.
import { existsSync, mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { startSession, invokeCore, type Session } from "./harness";
import { mailboxCounts } from "./imap-check";
import { peersAvailable, startPeers, type Peers } from "./peers";
import { addTestMailbox, settleSettings } from "./real-mailbox";

const PNG_B64 = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";
const PDF = "%PDF-1.4\n% ataskaita\n";

function replyMail(to: string): string {
  const b = "tb-outer";
  const r = "tb-related";
  return [
    "From: Rūta Jonaitė <ruta@tarnbell.test>",
    `To: ${to}`,
    "Subject: Re: Ketvirčio ataskaita",
    "Date: Tue, 15 Dec 2026 09:00:00 +0200",
    "Message-ID: <ataskaita-2@tarnbell.test>",
    "MIME-Version: 1.0",
    `Content-Type: multipart/mixed; boundary="${b}"`,
    "",
    `--${b}`,
    `Content-Type: multipart/related; boundary="${r}"`,
    "",
    `--${r}`,
    "Content-Type: text/html; charset=utf-8",
    "",
    `<html><body><p id="new">Siunčiu ataskaitą, žr. grafiką:</p><img id="chart" src="cid:grafikas@tarnbell.test">` +
      `<div class="gmail_quote"><p id="old">2026-12-14 Ona rašė: ar jau turi?</p></div></body></html>`,
    `--${r}`,
    "Content-Type: image/png; name=grafikas.png",
    "Content-Transfer-Encoding: base64",
    "Content-ID: <grafikas@tarnbell.test>",
    "Content-Disposition: inline; filename=grafikas.png",
    "",
    PNG_B64,
    `--${r}--`,
    `--${b}`,
    "Content-Type: application/pdf; name=ataskaita.pdf",
    "Content-Transfer-Encoding: base64",
    "Content-Disposition: attachment; filename=ataskaita.pdf",
    "",
    Buffer.from(PDF).toString("base64"),
    `--${b}--`,
    "",
  ].join("\r\n");
}

// The core's answers go through the IMAP server: the waits allow for a slow
// machine.
const WAIT = { timeout: 20_000 };

const inNamespace = peersAvailable() && Boolean(process.env.TB_BUILD);
let peers: Peers;
let s: Session;
let user: { email: string; password: string };

beforeAll(async () => {
  if (!inNamespace) return;
  peers = startPeers();
  user = peers.newUser();
  await peers.deliver(user.email, replyMail(user.email));
  s = await startSession({ env: { SSL_CERT_FILE: peers.ca } });
});

afterAll(async () => {
  await s?.close();
  peers?.close();
});

const invoke = (name: string, args: Record<string, unknown> = {}) => invokeCore(s.page, name, args);

describe.skipIf(!inNamespace)("the reader over the real core and the test Dovecot", () => {
  test("opens the reply with its picture, archives it with undo and saves its attachment", async () => {
    const { page } = s;
    await page.waitForFunction(() => typeof window.__TB_SHELL__?.invoke === "function");
    await settleSettings(page);
    await addTestMailbox(page, peers, user, "Skaitytoja");
    await page.reload();

    const row = page.locator("[data-thread-id]").filter({ hasText: "Re: Ketvirčio ataskaita" });
    await row.waitFor({ timeout: 20_000 });
    await row.click();

    // the frame runs no scripts: it is looked at from the page
    const inFrame = (sel: string) =>
      page.evaluate((q) => {
        // The frame's elements come from the frame's own window: an
        // `instanceof` against the page's classes is always false for them.
        const el = document.querySelector<HTMLIFrameElement>('iframe[title="laiškas"]')?.contentDocument?.querySelector<HTMLElement>(q);
        if (!el) return null;
        const img = el.localName === "img" ? (el as HTMLImageElement) : null;
        return { src: img ? img.src.slice(0, 15) : "", width: img ? img.naturalWidth : 0, shown: el.offsetParent !== null };
      }, sel);
    await expect.poll(() => inFrame("#chart"), WAIT).toEqual({ src: "data:image/png;", width: 1, shown: true });
    expect((await inFrame("#old"))?.shown).toBe(false);
    await page.getByRole("button", { name: "Ankstesnė korespondencija" }).click();
    await expect.poll(async () => (await inFrame("#old"))?.shown, WAIT).toBe(true);
    // the inline picture is not an attachment chip; the report is
    await expect.poll(() => page.getByRole("button", { name: /ataskaita\.pdf/ }).count(), WAIT).toBe(1);
    expect(await page.getByRole("button", { name: /grafikas\.png/ }).count()).toBe(0);

    // Save as: the dialog answers with a path, the core writes the bytes there.
    const target = join(mkdtempSync(join(tmpdir(), "tb-save-")), "ataskaita.pdf");
    const answered = await fetch(`${s.origin}/__tarnbell/test/dialog`, {
      method: "POST",
      headers: { "X-Tarnbell-Token": s.token },
      body: JSON.stringify({ answer: target }),
    });
    expect(answered.status).toBe(200);
    await page.getByRole("button", { name: "Išsaugoti kaip…" }).click();
    await expect.poll(() => existsSync(target) && readFileSync(target, "utf8"), WAIT).toBe(PDF);
    await expect.poll(() => page.getByText(`Išsaugota: ${target}`).count(), WAIT).toBe(1);

    // Archive, then undo from the toast.
    await page.getByRole("button", { name: "Archyvuoti (e)" }).click();
    await expect.poll(() => row.count(), WAIT).toBe(0);
    await expect.poll(async () => (await mailboxCounts(peers, user, ["INBOX", "Archive"])).Archive, WAIT).toBe(1);
    await page.getByRole("button", { name: "Atšaukti" }).click();
    await expect.poll(() => page.getByText("Atšaukta").count(), WAIT).toBeGreaterThan(0);
    await expect.poll(() => row.count(), WAIT).toBe(1);

    await expect.poll(() => mailboxCounts(peers, user, ["INBOX", "Archive"]), WAIT).toEqual({ INBOX: 1, Archive: 0 });
    const inbox = (await invoke("list_messages", { folder: "inbox", search: "", before: null })) as { subject: string }[];
    expect(inbox.map((r) => r.subject)).toEqual(["Re: Ketvirčio ataskaita"]);
  }, 90_000);
});
