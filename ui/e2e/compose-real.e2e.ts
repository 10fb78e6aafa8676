// A message written in the compose view goes out through the real core and
// Postfix and arrives in Dovecot with its headers, parts and names.
import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { startSession, type Session } from "./harness";
import { readMailbox } from "./imap-read";
import { mailboxCounts } from "./imap-check";
import { peersAvailable, startPeers, type Peers } from "./peers";
import { addTestMailbox, settleSettings } from "./real-mailbox";
import { pasteImages } from "./compose-helpers";

const artifacts = join(import.meta.dirname, "..", "..", "test-artifacts", "ui");
mkdirSync(artifacts, { recursive: true });

// The mail servers start only in the private network namespace of scripts/test.
const inNamespace = peersAvailable() && Boolean(process.env.TB_BUILD);

// The parts of a MIME message: each part's header block and its body,
// base64 bodies decoded.
function parts(raw: string): { headers: string; body: string }[] {
  const text = raw.replace(/\r\n/g, "\n");
  const out: { headers: string; body: string }[] = [];
  const walk = (chunk: string) => {
    const cut = chunk.indexOf("\n\n");
    const headers = (cut < 0 ? chunk : chunk.slice(0, cut)).replace(/\n[ \t]+/g, " ");
    let body = cut < 0 ? "" : chunk.slice(cut + 2);
    const boundary = /boundary="?([^";\n]+)"?/i.exec(headers)?.[1];
    if (/^content-type:\s*multipart\//im.test(headers) && boundary) {
      out.push({ headers, body: "" });
      const pieces = body.split(`--${boundary}`);
      for (const p of pieces.slice(1)) if (!p.startsWith("--")) walk(p.replace(/^\n/, ""));
      return;
    }
    if (/^content-transfer-encoding:\s*base64/im.test(headers)) body = Buffer.from(body.replace(/\s+/g, ""), "base64").toString("latin1");
    out.push({ headers, body });
  };
  walk(text);
  return out;
}

// Sends the open compose view (the press and its confirmation) and gives
// the recipient's inbox as the server holds it once the message arrived.
async function sendAndRead(s: Session, p: Peers, dest: { email: string; password: string }): Promise<string[]> {
  const send = s.page.getByTestId("compose-view").getByRole("button", { name: /^(Siųsti|Tikrai siųsti\?)$/ });
  await send.click();
  await send.click();
  await s.page.getByTestId("compose-view").waitFor({ state: "detached", timeout: 30_000 });
  let delivered: string[] = [];
  for (let i = 0; i < 100 && delivered.length === 0; i++) {
    delivered = await readMailbox(p, dest.email, dest.password);
    if (delivered.length === 0) await new Promise((r) => setTimeout(r, 200));
  }
  return delivered;
}

describe.skipIf(!inNamespace)("sending through the real core and Postfix", () => {
  let p: Peers;
  let s: Session;
  const files = mkdtempSync(join(tmpdir(), "tb-e2e-files-"));

  beforeAll(async () => {
    p = startPeers();
    s = await startSession({ env: { SSL_CERT_FILE: p.ca } });
  }, 120_000);

  afterAll(async () => {
    await s?.close();
    p?.close();
  });

  test("a message with a file and a pasted picture", async () => {
    const from = p.newUser();
    const dest = p.newUser();
    const me = from.email;
    const to = dest.email;
    const { address } = await addTestMailbox(s.page, p, from, "Aistė");
    expect(address).toBe(me);
    await settleSettings(s.page, { google_client_id: "testas.apps", user_name: "Aistė" });
    await s.page.reload();

    const file = join(files, "sąmata 2026.txt");
    writeFileSync(file, "eilutė 1\neilutė 2\n");
    await s.page.getByRole("button", { name: "Naujas laiškas" }).click();
    await s.page.getByRole("combobox", { name: "Kam" }).fill(to);
    await s.page.getByRole("textbox", { name: "Tema" }).fill("Ataskaita su priedu");
    const body = '[data-testid="compose-view"] [role="textbox"]';
    await s.page.locator(body).click();
    await s.page.keyboard.type("Sveiki,");
    await s.page.keyboard.press("Enter");
    await pasteImages(s.page, body, [{ name: "image.png", type: "image/png", width: 60, height: 40 }]);
    await s.page.locator(`${body} img`).waitFor();
    await s.page.keyboard.type("Aistė");
    await fetch(`${s.origin}/__tarnbell/test/dialog`, {
      method: "POST",
      headers: { "X-Tarnbell-Token": s.token },
      body: JSON.stringify({ answer: [file] }),
    });
    await s.page.getByRole("button", { name: "Pridėti failą" }).click();
    await s.page.getByTestId("attachments").getByText("sąmata 2026.txt").waitFor();
    const delivered = await sendAndRead(s, p, dest);
    expect(delivered).toHaveLength(1);
    const all = parts(delivered[0]);
    const top = all[0].headers;
    expect(top).toMatch(new RegExp(`^From: .*<?${me}>?$`, "im"));
    expect(top).toMatch(new RegExp(`^To: .*${to}`, "im"));
    expect(top).toMatch(/^Subject: Ataskaita su priedu$/im);
    expect(top).toMatch(/^Message-ID: <[^>]+>$/im);
    expect(top).toMatch(/^Content-Type: multipart\/mixed/im);

    const plain = all.find((p) => /^content-type: text\/plain/im.test(p.headers))!;
    expect(Buffer.from(plain.body, "latin1").toString("utf8").replace(/\r\n/g, "\n")).toMatch(/^Sveiki,\n\[paveikslelis\.png\]\nAistė/);
    const html = all.find((p) => /^content-type: text\/html/im.test(p.headers))!;
    const cid = /<img src="cid:([^"]+)" alt="paveikslelis\.png"/.exec(html.body)?.[1];
    expect(cid).toBeTruthy();
    const picture = all.find((p) => p.headers.includes(`Content-ID: <${cid}>`))!;
    expect(picture.headers).toMatch(/^Content-Type: image\/png/im);
    expect(picture.body.startsWith("\x89PNG")).toBe(true);
    const attachment = all.find((p) => /^content-disposition: attachment/im.test(p.headers))!;
    expect(attachment.headers).toMatch(/filename\*?=.*s%C4%85mata%202026\.txt|filename="=\?UTF-8\?/i);
    expect(Buffer.from(attachment.body, "latin1").toString("utf8")).toBe("eilutė 1\neilutė 2\n");

    // The sender's copy is in Sent, and the local draft is gone.
    await expect.poll(async () => (await readMailbox(p, me, from.password, "Sent")).length, { timeout: 20_000 }).toBe(1);
    expect(await s.page.evaluate(() => localStorage.getItem("draft:new"))).toBeNull();
  }, 120_000);

  test("the drafts count takes in the draft the editor has just saved, as the server counts it", async () => {
    const user = p.newUser();
    await addTestMailbox(s.page, p, user, "Aistė");
    await settleSettings(s.page, { google_client_id: "testas.apps", user_name: "Aistė" });
    await s.page.reload();
    const drafts = s.page.locator('aside [data-folder="drafts"]');
    await drafts.waitFor();
    const shown = async () => Number((await drafts.innerText()).replace(/\D+/g, "") || "0");
    expect(await shown()).toBe(0);

    await s.page.getByRole("button", { name: "Naujas laiškas" }).click();
    await s.page.getByRole("combobox", { name: "Kam" }).fill("ruta@tarnbell.test");
    await s.page.getByRole("textbox", { name: "Tema" }).fill("Juodraštis");
    await s.page.locator('[data-testid="compose-view"] [role="textbox"]').click();
    await s.page.keyboard.type("Dar rašau.");
    await expect.poll(async () => (await mailboxCounts(p, user, ["Drafts"])).Drafts, { timeout: 30_000 }).toBe(1);
    await expect.poll(shown, { timeout: 10_000 }).toBe(1);
    await s.page.getByTestId("compose-view").getByRole("button", { name: "Išmesti" }).click();
    await expect.poll(async () => (await mailboxCounts(p, user, ["Drafts"])).Drafts, { timeout: 30_000 }).toBe(0);
    await expect.poll(shown, { timeout: 10_000 }).toBe(0);
  }, 120_000);

  test("pictures at their natural size, chosen and pasted, arrive without a width and show in the recipient's reader", async () => {
    const from = p.newUser();
    const dest = p.newUser();
    await addTestMailbox(s.page, p, from, "Aistė");
    await settleSettings(s.page, { google_client_id: "testas.apps", user_name: "Aistė" });
    await s.page.reload();

    // A 120×80 picture for the image button's dialog, as the window's dialog
    // hands a chosen file to the page.
    const png = await s.page.evaluate(() => {
      const c = document.createElement("canvas");
      c.width = 120;
      c.height = 80;
      const ctx = c.getContext("2d")!;
      ctx.fillStyle = "#2a7";
      ctx.fillRect(0, 0, 120, 80);
      return c.toDataURL("image/png").split(",")[1];
    });

    await s.page.getByRole("button", { name: "Naujas laiškas" }).click();
    await s.page.getByRole("combobox", { name: "Kam" }).fill(dest.email);
    await s.page.getByRole("textbox", { name: "Tema" }).fill("Nuotraukos");
    const body = '[data-testid="compose-view"] [role="textbox"]';
    await s.page.locator(body).click();
    await s.page.keyboard.type("Štai:");
    await fetch(`${s.origin}/__tarnbell/test/dialog`, {
      method: "POST",
      headers: { "X-Tarnbell-Token": s.token },
      body: JSON.stringify({ answer: [{ name: "nuotrauka.png", type: "image/png", data_url: `data:image/png;base64,${png}` }] }),
    });
    await s.page.getByTestId("compose-view").getByRole("button", { name: /^Įterpti paveikslėlį/ }).click();
    await s.page.locator(`${body} img`).first().waitFor();
    await s.page.keyboard.press("End");
    await pasteImages(s.page, body, [{ name: "image.png", type: "image/png", width: 60, height: 40 }]);
    await expect.poll(() => s.page.locator(`${body} img`).count()).toBe(2);
    await s.page.screenshot({ path: join(artifacts, "natural-pictures-compose.png") });
    // As the server holds it: two pictures, neither with a width of 0.
    const delivered = await sendAndRead(s, p, dest);
    expect(delivered).toHaveLength(1);
    const html = parts(delivered[0]).find((part) => /^content-type: text\/html/im.test(part.headers))!;
    const tags = html.body.replace(/=\r?\n/g, "").match(/<img [^>]*>/g) ?? [];
    expect(tags).toHaveLength(2);
    for (const tag of tags) expect(tag).not.toMatch(/width=/i);

    // In the recipient's own reader they show at their size.
    await addTestMailbox(s.page, p, dest, "Rūta");
    await s.page.reload();
    await s.page.locator("[data-thread-id]").filter({ hasText: "Nuotraukos" }).click({ timeout: 30_000 });
    const frame = s.page.frameLocator('iframe[title="laiškas"]');
    await expect
      .poll(() => frame.locator("img").evaluateAll((imgs) => imgs.map((i) => [(i as HTMLImageElement).naturalWidth, i.getBoundingClientRect().width])), {
        timeout: 20_000,
      })
      .toEqual([
        [120, 120],
        [60, 60],
      ]);
    await s.page.screenshot({ path: join(artifacts, "natural-pictures-received.png") });
  }, 120_000);
});
