// A Gmail mailbox from sign-in to sign-out over the real core, against the
// fake Google running as a program: the consent page is opened by this
// browser and redirects to the core's loopback listener; the commands go
// through the page's messages to the transport.
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { startFakeGoogle, startSession, type FakeGoogle, invokeCore, type Session } from "./harness";

const me = "ona@pastas.lt";
const client = { id: "e2e-client.apps.googleusercontent.com", secret: "e2e-client-secret" };
const signature = "<div>Pagarbiai,<br>Ona Petraitė</div>";
const hour = 3_600_000;
const t0 = Date.UTC(2026, 11, 1, 8, 0, 0);

function mail(from: string, to: string, subject: string, body: string, extra = ""): string {
  return [
    `From: ${from}`,
    `To: ${to}`,
    `Subject: ${subject}`,
    `Date: ${new Date(t0).toUTCString()}`,
    "MIME-Version: 1.0",
    "Content-Type: text/plain; charset=utf-8",
    "Content-Transfer-Encoding: 8bit",
    ...(extra ? [extra] : []),
    "",
    body,
    "",
  ].join("\r\n");
}

const seed = {
  client,
  users: [
    {
      email: me,
      send_as: [{ email: me, display_name: "Ona Petraitė", signature, primary: true }],
      messages: [
        {
          raw: mail("Rūta <ruta@imone.lt>", me, "Sąskaita už gruodį", "Sveika, siunčiu sąskaitą."),
          labels: ["INBOX"],
          date_ms: t0 - 24 * hour,
        },
        {
          raw: mail("Jonas <jonas@imone.lt>", me, "Susitikimas rytoj", "Ar tinka 10 val.?"),
          labels: ["INBOX"],
          thread: "susitikimas",
          date_ms: t0,
        },
        {
          raw: mail(me, "Jonas <jonas@imone.lt>", "Re: Susitikimas rytoj", "Tinka."),
          labels: ["SENT"],
          thread: "susitikimas",
          date_ms: t0 + hour,
        },
        {
          raw: mail("Jonas <jonas@imone.lt>", me, "Re: Susitikimas rytoj", "Puiku, iki rytojaus."),
          labels: ["INBOX", "UNREAD"],
          thread: "susitikimas",
          date_ms: t0 + 2 * hour,
        },
        {
          raw: mail("Naujienos <news@example.lt>", me, "Savaitės naujienos", "Archyve."),
          labels: [],
          date_ms: t0 - 2 * hour,
        },
      ],
    },
  ],
};

let google: FakeGoogle;
let s: Session;

beforeAll(async () => {
  google = await startFakeGoogle(seed);
  s = await startSession({ endpoints: google.endpoints });
});

afterAll(async () => {
  await s?.close();
  await google?.close();
});

// A command through the page's own route to the core; a failure throws the core's error text.
const invoke = (name: string, args: Record<string, unknown> = {}) => invokeCore(s.page, name, args);

// The links the core asked to open since the last call.
async function openedLinks(waitMs: number): Promise<string[]> {
  const r = await fetch(`${s.origin}/__tarnbell/test/links`, {
    method: "POST",
    headers: { "X-Tarnbell-Token": s.token },
    body: JSON.stringify({ wait_ms: waitMs }),
  });
  expect(r.status).toBe(200);
  return ((await r.json()) as { ok: string[] }).ok;
}

type Row = { subject: string; from_addr: string; thread_count: number; is_unread: boolean };

describe("a Gmail mailbox through the fake Google", () => {
  test("signs in through the browser, syncs, lists, imports the signature and signs out", async () => {
    await s.page.waitForFunction(() => typeof window.__TB_SHELL__?.invoke === "function");
    await invoke("save_settings", {
      input: {
        google_client_id: client.id,
        google_client_secret: client.secret,
        ai_provider: "api",
        model: "",
        user_name: "Ona",
        signature: "",
        summary_lang: "lietuvių",
      },
    });

    // The sign-in waits for the browser; the consent page goes to this browser.
    const added = invoke("add_gmail_account");
    const links = await openedLinks(10_000);
    expect(links).toHaveLength(1);
    const consent = new URL(links[0]);
    expect(`${consent.origin}${consent.pathname}`).toBe(google.endpoints.google_auth);
    expect(consent.searchParams.get("client_id")).toBe(client.id);
    const tab = await s.page.context().newPage();
    await tab.goto(consent.href);
    const back = new URL(tab.url());
    expect(back.origin).toBe(consent.searchParams.get("redirect_uri"));
    expect(back.searchParams.get("state")).toBe(consent.searchParams.get("state"));
    expect(back.searchParams.get("code")).toBeTruthy();
    expect(await tab.locator("h2").textContent()).toBe("Prisijungta prie „Tarnbell“ ✓");
    await tab.close();
    expect(await added).toBe(me);
    expect(((await invoke("get_settings")) as { account_email: string }).account_email).toBe(me);

    const synced = (await invoke("sync")) as { changed: number; full: boolean };
    expect(synced.full).toBe(true);
    expect(synced.changed).toBe(4);

    // Threads of the folder, newest first; the archived message is not in the inbox.
    const list = async (folder: string) =>
      ((await invoke("list_messages", { folder, search: "", before: null })) as Row[]).map((r) => [
        r.subject,
        r.from_addr,
        r.thread_count,
        r.is_unread,
      ]);
    expect(await list("inbox")).toEqual([
      ["Re: Susitikimas rytoj", "Jonas <jonas@imone.lt>", 2, true],
      ["Sąskaita už gruodį", "Rūta <ruta@imone.lt>", 1, false],
    ]);
    expect(await list("sent")).toEqual([["Re: Susitikimas rytoj", me, 1, false]]);

    expect(await invoke("import_gmail_signature")).toBe(signature);

    expect(await invoke("logout")).toBeNull();
    expect(((await invoke("get_settings")) as { account_email: string }).account_email).toBe("");
    expect(await list("inbox")).toEqual([]);
    await expect(invoke("import_gmail_signature")).rejects.toThrow("Neprisijungta prie Gmail");
    expect(await openedLinks(0)).toEqual([]);
  });
});
