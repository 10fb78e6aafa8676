// Keyboard triage over the real core, read back from the servers: after `u`
// the row keeps the cursor and `j` goes on to the next row, so the message
// marked unread stays unread; an undo of `e` leaves the message the reader
// advanced to unread. An IMAP mailbox on the test Dovecot and a Gmail
// mailbox on the fake Google.
import { createHash, randomBytes } from "node:crypto";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, describe, expect, test } from "vitest";
import { invokeCore, startFakeGoogle, startSession, type FakeGoogle, type Session } from "./harness";
import { imapSession } from "./imap-check";
import { peersAvailable, startPeers, type Peers } from "./peers";
import { addTestMailbox, plainMail, settleSettings } from "./real-mailbox";

const artifacts = join(import.meta.dirname, "..", "..", "test-artifacts", "ui");
const SUBJECTS = ["Pirmas", "Antras", "Trečias"]; // oldest first

const rows = (page: Page) => page.locator("[data-thread-id]");
const readerShows = (page: Page, subject: string) => page.getByRole("heading", { name: subject, level: 1 }).waitFor();
const key = (page: Page, k: string) => page.locator("body").press(k);

// The newest row is opened by j; u marks it unread and closes it; the next j
// must open the second row, not the first again.
async function uThenJ(page: Page) {
  await expect.poll(() => rows(page).allInnerTexts(), { timeout: 30_000 }).toHaveLength(3);
  await key(page, "j");
  await readerShows(page, "Trečias");
  await key(page, "u");
  await page.getByRole("heading", { name: "Trečias", level: 1 }).waitFor({ state: "detached" });
  await key(page, "j");
  await readerShows(page, "Antras");
}

describe.skipIf(!(peersAvailable() && process.env.TB_BUILD))("the keys' cursor on an IMAP mailbox", { timeout: 120_000 }, () => {
  let peers: Peers;
  let s: Session;
  afterAll(async () => {
    await s?.close();
    peers?.close();
  });

  test("u then j opens the next row; the message marked unread stays unread on the server", async () => {
    peers = startPeers();
    s = await startSession({ env: { SSL_CERT_FILE: peers.ca } });
    s.page.setDefaultTimeout(20_000);
    const user = peers.newUser();
    for (const [i, subject] of SUBJECTS.entries()) {
      // The list orders by arrival, in whole seconds.
      if (i > 0) await new Promise((r) => setTimeout(r, 1_100));
      await peers.deliver(user.email, plainMail({ to: user.email, subject, body: `${subject} laiškas.`, date: new Date(Date.now() - (3 - i) * 60_000) }));
    }
    await settleSettings(s.page);
    await addTestMailbox(s.page, peers, user, "Darbas");
    await s.page.reload();
    await uThenJ(s.page);
    mkdirSync(artifacts, { recursive: true });
    await s.page.screenshot({ path: join(artifacts, "keys-cursor-imap.png") });

    const seen = async () => {
      const [, fetched] = await imapSession(peers, user, ["SELECT INBOX", "FETCH 1:* (FLAGS BODY.PEEK[HEADER.FIELDS (SUBJECT)])"]);
      return SUBJECTS.filter((subject) => fetched.some((l) => l.includes("\\Seen") && l.includes(subject)) || seenLine(fetched, subject));
    };
    await expect.poll(seen, { timeout: 20_000 }).toEqual(["Antras"]);
  });
});

// FLAGS and the header may come on separate lines of one FETCH answer.
function seenLine(lines: string[], subject: string): boolean {
  const at = lines.findIndex((l) => l.includes(`Subject: ${subject}`));
  if (at < 0) return false;
  for (let i = at; i >= 0; i--) {
    if (/^\* \d+ FETCH/.test(lines[i])) return lines[i].includes("\\Seen");
  }
  return false;
}

const me = "ona@pastas.lt";
const client = { id: "e2e-client.apps.googleusercontent.com", secret: "e2e-client-secret" };

function gmailSeed() {
  const t0 = Date.UTC(2026, 11, 1, 8, 0, 0);
  return {
    client,
    users: [
      {
        email: me,
        messages: SUBJECTS.map((subject, i) => ({
          raw: plainMail({ to: me, subject, body: `${subject} laiškas.`, date: new Date(t0 + i * 3_600_000) }),
          labels: ["INBOX", "UNREAD"],
          date_ms: t0 + i * 3_600_000,
        })),
      },
    ],
  };
}

// The mailbox's own token, got as any client gets one: consent, then the code.
async function serverToken(google: FakeGoogle): Promise<string> {
  const verifier = randomBytes(32).toString("base64url");
  const challenge = createHash("sha256").update(verifier).digest("base64url");
  const redirect = "http://127.0.0.1:9";
  const auth = new URL(google.endpoints.google_auth);
  for (const [k, v] of Object.entries({
    client_id: client.id,
    redirect_uri: redirect,
    response_type: "code",
    scope: "https://www.googleapis.com/auth/gmail.modify",
    code_challenge: challenge,
    code_challenge_method: "S256",
  }))
    auth.searchParams.set(k, v);
  const consent = await fetch(auth, { redirect: "manual" });
  const code = new URL(consent.headers.get("location")!).searchParams.get("code")!;
  const form = new URLSearchParams({ grant_type: "authorization_code", code, redirect_uri: redirect, client_id: client.id, client_secret: client.secret, code_verifier: verifier });
  const answer = (await (await fetch(google.endpoints.google_token, { method: "POST", body: form })).json()) as { access_token: string };
  return answer.access_token;
}

// The subjects the fake Google holds as unread.
async function unreadOnServer(google: FakeGoogle, token: string): Promise<string[]> {
  const get = async (path: string) => (await fetch(`${google.endpoints.gmail_api}${path}`, { headers: { Authorization: `Bearer ${token}` } })).json();
  const list = (await get("/messages?maxResults=50")) as { messages?: Array<{ id: string }> };
  const out: string[] = [];
  for (const m of list.messages ?? []) {
    const full = (await get(`/messages/${m.id}?format=metadata&metadataHeaders=Subject`)) as {
      labelIds?: string[];
      payload?: { headers?: Array<{ name: string; value: string }> };
    };
    const subject = full.payload?.headers?.find((h) => h.name.toLowerCase() === "subject")?.value ?? "";
    if (full.labelIds?.includes("UNREAD")) out.push(subject);
  }
  return SUBJECTS.filter((x) => out.includes(x));
}

async function signIn(s: Session) {
  await s.page.waitForFunction(() => typeof window.__TB_SHELL__?.invoke === "function");
  await settleSettings(s.page, { google_client_id: client.id, google_client_secret: client.secret });
  const added = invokeCore(s.page, "add_gmail_account");
  let links: string[] = [];
  await expect
    .poll(async () => {
      const r = await fetch(`${s.origin}/__tarnbell/test/links`, { method: "POST", headers: { "X-Tarnbell-Token": s.token }, body: JSON.stringify({ wait_ms: 1000 }) });
      links = links.concat(((await r.json()) as { ok: string[] }).ok);
      return links.length;
    })
    .toBe(1);
  const tab = await s.page.context().newPage();
  await tab.goto(links[0]);
  await tab.close();
  expect(await added).toBe(me);
}

describe.skipIf(!process.env.TB_BUILD)("the keys' cursor on a Gmail mailbox", { timeout: 120_000 }, () => {
  let google: FakeGoogle;
  let s: Session;
  afterAll(async () => {
    await s?.close();
    await google?.close();
  });

  test("u then j does not open the same message again; an undo of e leaves the message advanced to unread", async () => {
    google = await startFakeGoogle(gmailSeed());
    s = await startSession({ endpoints: google.endpoints });
    s.page.setDefaultTimeout(20_000);
    await signIn(s);
    const token = await serverToken(google);
    await s.page.reload();

    await uThenJ(s.page);
    await expect.poll(() => unreadOnServer(google, token), { timeout: 20_000 }).toEqual(["Pirmas", "Trečias"]);

    // e archives the open message and the reader advances to the unread
    // oldest one, which opening marks read; the undo brings the archived one
    // back and leaves the other one unread, as it was.
    await key(s.page, "e");
    await readerShows(s.page, "Pirmas");
    await expect.poll(() => unreadOnServer(google, token), { timeout: 20_000 }).toEqual(["Trečias"]);
    await s.page.getByRole("button", { name: "Atšaukti" }).click();
    await s.page.getByText("Atšaukta", { exact: true }).waitFor();
    await readerShows(s.page, "Antras");
    await expect.poll(() => unreadOnServer(google, token), { timeout: 20_000 }).toEqual(["Pirmas", "Trečias"]);
    await expect.poll(() => rows(s.page).allInnerTexts()).toHaveLength(3);
    mkdirSync(artifacts, { recursive: true });
    await s.page.screenshot({ path: join(artifacts, "keys-cursor-gmail.png") });
  });
});
