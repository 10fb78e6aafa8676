// A message written in the compose view goes out through the real core and
// Postfix and arrives in Dovecot with its headers, parts and names.
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { startSession, type Session } from "./harness";
import { readMailbox } from "./imap-read";
import { peersAvailable, startPeers, type Peers } from "./peers";
import { addTestMailbox, settleSettings } from "./real-mailbox";
import { pasteImages } from "./compose-helpers";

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
    const send = s.page.getByTestId("compose-view").getByRole("button", { name: /^(Siųsti|Tikrai siųsti\?)$/ });
    await send.click();
    await send.click();
    await s.page.getByTestId("compose-view").waitFor({ state: "detached", timeout: 30_000 });

    let delivered: string[] = [];
    for (let i = 0; i < 100 && delivered.length === 0; i++) {
      delivered = await readMailbox(p, to, dest.password);
      if (delivered.length === 0) await new Promise((r) => setTimeout(r, 200));
    }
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
});
