// The list column and the thread reader over the fixture core.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { afterAll, describe, expect, test } from "vitest";
import { FIXTURE_NOW, defaultFixtures, message } from "./fixture-core/data";
import { closeShared, openFixturePage, type FixtureSession, type FixtureSessionOptions } from "./fixture-core/session";

afterAll(closeShared);

const artifacts = join(import.meta.dirname, "..", "..", "test-artifacts", "ui");
const MIN = 60_000;

async function open(options: FixtureSessionOptions = {}): Promise<FixtureSession> {
  const s = await openFixturePage(options);
  await s.page.locator("[data-thread-id]").first().waitFor();
  return s;
}

const row = (s: FixtureSession, id: string) => s.page.locator(`[data-thread-id="${id}"]`);
const rowIds = (s: FixtureSession) => s.page.locator("[data-thread-id]").evaluateAll((els) => els.map((e) => e.getAttribute("data-thread-id")));
// The list's length as a screen reader hears it: the rows drawn are only those near the viewport.
const listLength = (s: FixtureSession) =>
  s.page.locator('[role="option"][aria-setsize]').first().getAttribute("aria-setsize", { timeout: 1000 }).then(Number, () => 0);
const selectedId = (s: FixtureSession) => s.page.locator('[data-thread-id][aria-selected="true"]').getAttribute("data-thread-id").catch(() => null);
const actionCalls = async (s: FixtureSession) => (await s.calls("thread_action")).map((c) => [c.args.threadId, c.args.action]);

describe("thread actions", () => {
  test("archive moves the selection on, and Atšaukti brings the thread back", async () => {
    const s = await open();
    expect(await rowIds(s)).toEqual(["t1", "t2", "t3", "t4", "t7"]);
    await row(s, "t2").click();
    await s.page.getByRole("button", { name: "Archyvuoti (e)" }).click();
    await expect.poll(() => rowIds(s)).toEqual(["t1", "t3", "t4", "t7"]);
    await expect.poll(() => selectedId(s)).toBe("t3");
    await s.page.getByText("Suarchyvuota").waitFor();
    await s.page.getByRole("button", { name: "Atšaukti" }).click();
    await s.page.getByText("Atšaukta").waitFor();
    await expect.poll(() => rowIds(s)).toEqual(["t1", "t2", "t3", "t4", "t7"]);
    expect(await selectedId(s)).toBe("t2");
    expect(await actionCalls(s)).toEqual([["t2", "archive"], ["t2", "inbox"]]);
    expect(s.errors).toEqual([]);
    await s.close();
  });

  test.each([
    ["[gmail-limit] Per daug užklausų", "Gmail laikinai riboja užklausas – pabandykite po minutės."],
    ["Tinklo klaida", "Tinklo klaida"],
  ])("a failed action (%s) restores the rows and the selection", async (reject, shown) => {
    const s = await open({ overrides: { thread_action: { hold: true } } });
    await row(s, "t4").click();
    await s.page.getByRole("button", { name: "Ištrinti (#)" }).click();
    await expect.poll(() => rowIds(s)).toEqual(["t1", "t2", "t3", "t7"]);
    expect(await selectedId(s)).toBe("t7");
    await expect.poll(() => s.held("thread_action")).toBe(1);
    await s.release("thread_action", { reject });
    await s.page.getByText(shown, { exact: true }).waitFor();
    expect(await rowIds(s)).toEqual(["t1", "t2", "t3", "t4", "t7"]);
    expect(await selectedId(s)).toBe("t4");
    // the reader shows the thread in the inbox again
    await s.page.getByRole("button", { name: "Archyvuoti (e)" }).waitFor();
    await s.close();
  });

  test("a thread wholly in the trash shows every message and only Atkurti", async () => {
    const data = defaultFixtures();
    data.messages.push(message({ id: "m5b", thread_id: "t5", from_addr: "Senas Siuntėjas <senas@pavyzdys.lt>", subject: "Re: Ištrintas laiškas", body_text: "Antras", internal_date: FIXTURE_NOW - 4 * 24 * 60 * MIN, labels: "TRASH" }));
    const s = await open({ data: { messages: data.messages } });
    await s.page.locator('[data-folder="trash"]').click();
    await row(s, "t5").click();
    await expect.poll(() => s.page.locator("article[data-message-id]").count()).toBe(2);
    const toolbar = s.page.getByRole("toolbar");
    expect(await toolbar.getByRole("button", { name: "Atkurti" }).count()).toBe(1);
    for (const name of ["Atlikta", "Archyvuoti (e)", "Į gautuosius", "Ištrinti (#)", "Atidėti"]) expect(await toolbar.getByRole("button", { name }).count()).toBe(0);
    await toolbar.getByRole("button", { name: "Atkurti" }).click();
    await expect.poll(() => rowIds(s)).toEqual([]);
    expect(await actionCalls(s)).toEqual([["t5", "untrash"]]);
    await s.close();
  });
});

describe("paging, search and scheduled entries", () => {
  const many = (n: number) =>
    Array.from({ length: n }, (_, i) =>
      message({ id: `p${i}`, thread_id: `pt${i}`, from_addr: `Siuntėjas ${i} <s${i}@pavyzdys.lt>`, subject: `Laiškas ${i}`, snippet: "x", internal_date: FIXTURE_NOW - (i + 1) * MIN, labels: "INBOX" }),
    );

  test("scrolling to the end asks for older rows and fills a short page from the server, until a page is empty", async () => {
    const messages = many(110);
    const s = await open({ data: { messages } });
    await expect.poll(() => listLength(s)).toBe(100);
    await s.page.getByRole("listbox", { name: "Laiškai" }).evaluate((el) => el.scrollTo(0, el.scrollHeight));
    await expect.poll(() => listLength(s)).toBe(110);
    // Ten more rows push the end out of reach again; the next scroll asks for the page after them.
    await s.page.getByRole("listbox", { name: "Laiškai" }).evaluate((el) => el.scrollTo(0, el.scrollHeight));
    const bounds = [messages[99].internal_date, messages[109].internal_date];
    await expect.poll(async () => (await s.calls("list_messages")).filter((c) => c.args.before !== null).map((c) => c.args.before)).toEqual(bounds);
    await expect
      .poll(async () => (await s.calls("fill_folder")).filter((c) => c.args.before !== null).map((c) => c.args))
      .toEqual(bounds.map((before) => ({ folder: "inbox", before })));
    await s.close();
  });

  test("a fill that brought mail none of which lies below the last row reads the list anew", async () => {
    const messages = many(100);
    const s = await open({ data: { messages } });
    await expect.poll(() => listLength(s)).toBe(100);
    await s.override("fill_folder", { result: 50 });
    await s.override("list_messages", { result: [] });
    await s.page.getByRole("listbox", { name: "Laiškai" }).evaluate((el) => el.scrollTo(0, el.scrollHeight));
    const bound = messages[99].internal_date;
    const fromFirstPage = async () => {
      const befores = (await s.calls("list_messages")).map((c) => c.args.before);
      return befores.slice(befores.indexOf(bound));
    };
    await expect.poll(fromFirstPage).toEqual([bound, bound, null]);
    await s.close();
  });

  test("a page that repeats listed threads adds only the new ones", async () => {
    const messages = many(150);
    const s = await open({ data: { messages } });
    await expect.poll(() => listLength(s)).toBe(100);
    const fresh = message({ id: "new", thread_id: "pt-new", from_addr: "Naujas <n@pavyzdys.lt>", subject: "Naujas", internal_date: FIXTURE_NOW - 500 * MIN, labels: "INBOX" });
    await s.override("list_messages", [{ result: [{ ...messages[5] }, fresh] }, { result: [] }]);
    await s.page.getByRole("listbox", { name: "Laiškai" }).evaluate((el) => el.scrollTo(0, el.scrollHeight));
    await expect.poll(() => listLength(s)).toBe(101);
    expect((await rowIds(s)).at(-1)).toBe("pt-new");
    await s.close();
  });

  test("a search text stops the paging; Enter searches the server and the bar closes the results", async () => {
    const s = await open({ data: { messages: many(110) } });
    await s.page.locator("#tb-search").fill("Laiškas 10");
    await expect.poll(() => listLength(s)).toBeLessThan(100);
    await s.page.getByRole("listbox", { name: "Laiškai" }).evaluate((el) => el.scrollTo(0, el.scrollHeight));
    await s.page.waitForTimeout(300);
    expect((await s.calls("list_messages")).filter((c) => c.args.before !== null)).toEqual([]);
    await s.page.locator("#tb-search").press("Enter");
    await s.page.getByText(/^Gmail: „Laiškas 10“ · rasta \d+$/).waitFor();
    expect((await s.calls("search_remote")).map((c) => c.args)).toEqual([{ query: "Laiškas 10" }]);
    await s.page.getByRole("button", { name: "Uždaryti paiešką" }).click();
    expect(await s.page.locator("#tb-search").inputValue()).toBe("");
    await expect.poll(() => listLength(s)).toBe(100);
    await s.close();
  });

  test("the scheduled folder lists entries instead of rows; a failed cancel says why", async () => {
    const data = defaultFixtures();
    const s = await open({
      data: {
        scheduled: [
          { id: 1, kind: "send", run_at: FIXTURE_NOW + 60 * MIN, payload: "{}", label: "Pasiūlymas → jonas@pavyzdys.lt" },
          { id: 2, kind: "snooze", run_at: FIXTURE_NOW + 24 * 60 * MIN, payload: "t3", label: "Savaitės pasiūlymai" },
        ],
        messages: data.messages,
      },
    });
    await s.page.locator('[data-folder="scheduled"]').click();
    await s.page.getByText("Pasiūlymas → jonas@pavyzdys.lt").waitFor();
    expect(await s.page.locator("[data-thread-id]").count()).toBe(0);
    expect(await s.page.getByText("Suplanuoti veiksmai vykdomi, kai programa įjungta.").count()).toBe(1);
    await s.override("cancel_scheduled", { reject: "DB klaida: užrakinta" });
    await s.page.getByRole("button", { name: "Atšaukti siuntimą" }).click();
    await s.page.getByText("DB klaida: užrakinta").waitFor();
    await s.override("cancel_scheduled", null);
    await s.page.getByRole("button", { name: "Grąžinti dabar" }).click();
    await expect.poll(() => s.page.getByText("Savaitės pasiūlymai").count()).toBe(0);
    expect((await s.calls("cancel_scheduled")).map((c) => c.args.id)).toEqual([1, 2]);
    await s.page.locator('[data-folder="inbox"]').click();
    await expect.poll(() => s.page.locator("[data-thread-id]").count()).toBe(5);
    await s.close();
  });
});

describe("the reader", () => {
  test("a thread whose earlier messages are still on the IMAP server says so; a Gmail one, fetched whole, does not", async () => {
    const thread = [
      message({ id: "e4", thread_id: "te", from_addr: "Ona <ona@pavyzdys.lt>", subject: "Re: Planas", message_id_header: "<d@pavyzdys.lt>", references: "<a@pavyzdys.lt> <b@pavyzdys.lt> <c@pavyzdys.lt>", internal_date: FIXTURE_NOW - 20 * MIN, labels: "INBOX" }),
      message({ id: "e5", thread_id: "te", from_addr: "Ona <ona@pavyzdys.lt>", subject: "Re: Planas", message_id_header: "<e@pavyzdys.lt>", references: "<a@pavyzdys.lt> <b@pavyzdys.lt> <c@pavyzdys.lt> <d@pavyzdys.lt>", internal_date: FIXTURE_NOW - 10 * MIN, labels: "INBOX" }),
    ];
    for (const imap of [true, false]) {
      const d = defaultFixtures();
      const accounts = imap ? { ...d.accounts, active: "imap-1" } : d.accounts;
      const s = await open({ data: { messages: thread, accounts } });
      await row(s, "te").click();
      await s.page.getByRole("heading", { level: 1, name: "Re: Planas" }).waitFor();
      const note = s.page.locator("[data-earlier-missing]");
      expect(await note.count()).toBe(imap ? 1 : 0);
      if (imap) expect(await note.innerText()).toBe("Ankstesni laiškai dar neatsiųsti: ši gija atsako į 3 laiškus, kurių šioje dėžutėje dar nėra");
      if (imap) await s.page.screenshot({ path: join(artifacts, "thread-earlier-missing.png") });
      await s.close();
    }
  });

  test("markRead delay: read after 3 s, nothing when the thread is left sooner", async () => {
    const s = await open({ data: { prefs: { markRead: "delay" } } });
    await row(s, "t1").click();
    await s.page.getByRole("toolbar").waitFor();
    await s.page.clock.runFor(2000);
    await row(s, "t2").click();
    await s.page.clock.runFor(5000);
    expect(await actionCalls(s)).toEqual([]);
    await row(s, "t1").click();
    await s.page.getByRole("toolbar").waitFor();
    await s.page.clock.runFor(3100);
    await expect.poll(() => actionCalls(s)).toEqual([["t1", "read"]]);
    expect((await s.calls("open_thread")).map((c) => c.args.markRead)).toEqual([false, false, false]);
    await s.close();
  });

  // Two messages whose new parts add up to `chars` characters.
  const longThread = (chars: number) => {
    const text = (n: number) => "ž".repeat(n);
    return [
      message({ id: "s1", thread_id: "st", from_addr: "Ona <ona@pavyzdys.lt>", subject: "Ilgas", body_text: text(700), internal_date: FIXTURE_NOW - 20 * MIN, labels: "INBOX" }),
      message({ id: "s2", thread_id: "st", from_addr: "Ona <ona@pavyzdys.lt>", subject: "Re: Ilgas", body_text: `${text(chars - 700)}\n\nOn Mon, 2026 at 10:15 Ona wrote:\n> ${text(900)}`, internal_date: FIXTURE_NOW - 10 * MIN, labels: "INBOX" }),
    ];
  };

  test.each([
    [1500, true],
    [1501, null], // a wanted summary: made, or taken from the cache
  ])("a two-message thread of %i new characters asks cachedOnly %s", async (chars, cachedOnly) => {
    const s = await open({ data: { messages: longThread(chars) } });
    await row(s, "st").click();
    await expect.poll(() => s.calls("summarize_thread").then((c) => c.map((x) => x.args.cachedOnly))).toEqual([cachedOnly]);
    await s.close();
  });

  test("a wanted summary's spinner shows only once the summary has been on its way a moment", async () => {
    const s = await open({ data: { messages: longThread(1501) }, overrides: { summarize_thread: { hold: true } } });
    const spinner = s.page.getByText("Apibendrinama…");
    await row(s, "st").click();
    await s.page.getByRole("toolbar").waitFor();
    await expect.poll(() => s.calls("summarize_thread").then((c) => c.length)).toBe(1);
    expect(await spinner.count()).toBe(0);
    await s.page.clock.runFor(250);
    await spinner.waitFor();
    await s.release("summarize_thread");
    await s.page.getByText("Šarūnas klausia, ar tinka susitikimas").waitFor();
    expect(await spinner.count()).toBe(0);
    await s.close();
  });

  test("a summary whose provider fails at once never shows its box", async () => {
    const s = await open({ data: { messages: longThread(1501) }, overrides: { summarize_thread: { reject: "Nerasta programa claude" } } });
    await row(s, "st").click();
    await s.page.getByRole("toolbar").waitFor();
    await expect.poll(() => s.calls("summarize_thread").then((c) => c.length)).toBe(1);
    await s.page.clock.runFor(1000);
    expect(await s.page.getByText("Santrauka").count()).toBe(0);
    await s.close();
  });

  test.each(["always", "ask"])("inline cid pictures show with remoteImages %s; the quote folds", async (remoteImages) => {
    const s = await open({ data: { prefs: { remoteImages } } });
    await row(s, "t2").click();
    // the reply is open; the first message, with the picture, opens with a click
    await s.page.locator('article[data-message-id="m2a"] button[aria-expanded]').click();
    const frame = s.page.frameLocator('iframe[title="laiškas"]');
    // the frame runs no scripts: look at it from the page
    const picture = () =>
      s.page.evaluate(() => {
        const img = document.querySelector<HTMLIFrameElement>('iframe[title="laiškas"]')?.contentDocument?.querySelector("img");
        return img ? [img.src.slice(0, 15), img.naturalWidth] : null;
      });
    await expect.poll(picture).toEqual(["data:image/png;", 1]);
    expect(await s.page.getByText("Paveikslėliai iš interneto užblokuoti").count()).toBe(0);
    // the inline picture is no chip; the report is
    expect(await s.page.getByRole("button", { name: /grafikas\.png/ }).count()).toBe(0);
    expect(await s.page.getByRole("button", { name: /ataskaita\.pdf/ }).count()).toBe(1);
    mkdirSync(artifacts, { recursive: true });
    await s.page.screenshot({ path: join(artifacts, `reader-${remoteImages}.png`) });
    await frame.getByRole("link", { name: "Visa ataskaita" }).click();
    await expect.poll(() => s.calls("open_link").then((c) => c.map((x) => x.args.url))).toEqual(["https://pavyzdys.lt/ataskaita"]);
    await s.close();
  });

  test("a newsletter's remote pictures wait for Rodyti", async () => {
    const messages = [
      message({ id: "n1", thread_id: "nt", from_addr: "Naujienos <n@parduotuve.lt>", subject: "Akcijos", body_html: `<p>Akcijos</p><img id="p" src="https://127.0.0.1:9/a.png"><div style="background:url(https://127.0.0.1:9/b.png)">x</div>`, internal_date: FIXTURE_NOW - MIN, labels: "INBOX" }),
    ];
    const s = await open({ data: { messages, prefs: { remoteImages: "ask" } } });
    await row(s, "nt").click();
    await s.page.getByText("Paveikslėliai iš interneto užblokuoti").waitFor();
    const src = () => s.page.evaluate(() => document.querySelector<HTMLIFrameElement>('iframe[title="laiškas"]')?.contentDocument?.querySelector("#p")?.getAttribute("src") ?? null);
    await expect.poll(() => s.page.evaluate(() => Boolean(document.querySelector<HTMLIFrameElement>('iframe[title="laiškas"]')?.contentDocument?.querySelector("#p")))).toBe(true);
    expect(await src()).toBeNull();
    await s.page.getByRole("button", { name: "Rodyti" }).click();
    await expect.poll(src).toBe("https://127.0.0.1:9/a.png");
    expect(await s.page.getByText("Paveikslėliai iš interneto užblokuoti").count()).toBe(0);
    await s.close();
  });

  test("every invitation state, as a screenshot", async () => {
    mkdirSync(artifacts, { recursive: true });
    const data = defaultFixtures();
    const states = data.invites.map((i) => i.message_id);
    data.invites.push({ ...data.invites[0], message_id: "inv-api", error: "Calendar API has not been used. Enable it by visiting https://console.developers.google.com/apis/api/calendar-json.googleapis.com/overview?project=1 then retry.", error_kind: "api", gcal_id: "" });
    data.invites.push({ ...data.invites[0], message_id: "inv-past", start_ms: FIXTURE_NOW - 48 * 60 * MIN, end_ms: FIXTURE_NOW - 47 * 60 * MIN });
    data.invites.push({ ...data.invites[0], message_id: "inv-allday", all_day: true, start_ms: Date.UTC(2026, 11, 17, 22), end_ms: Date.UTC(2026, 11, 19, 22), recurring: true });
    states.push("inv-api", "inv-past", "inv-allday");
    const messages = states.map((id, i) =>
      message({ id, thread_id: `it-${id}`, from_addr: "kalendorius@pavyzdys.lt", subject: `Kvietimas ${id}`, body_text: "Kvietimas", internal_date: FIXTURE_NOW - (i + 1) * MIN, labels: "INBOX", attachments: [{ attachment_id: "ics", filename: "invite.ics", mime_type: "text/calendar", size: 900, content_id: null }] }),
    );
    const s = await open({ data: { messages, invites: data.invites } });
    for (const id of states) {
      await row(s, `it-${id}`).click();
      const card = s.page.locator("[data-invite]");
      await card.waitFor();
      await s.page.waitForTimeout(100);
      await card.screenshot({ path: join(artifacts, `invite-${id}.png`) });
    }
    // answering, and the calendar steps
    await row(s, "it-inv-needsAction").click();
    await s.page.getByRole("button", { name: "Galbūt" }).click();
    await s.page.getByText("Atsakyta: Galbūt").waitFor();
    await expect.poll(() => s.page.getByRole("button", { name: "Galbūt" }).getAttribute("aria-pressed")).toBe("true");
    await row(s, "it-inv-cancelled").click();
    await s.page.getByText("Susitikimas atšauktas").waitFor();
    expect(await s.page.getByRole("button", { name: "Dalyvausiu" }).count()).toBe(0);
    await row(s, "it-inv-past").click();
    await s.page.getByText("Susitikimas jau įvyko").waitFor();
    expect(await s.page.getByRole("button", { name: /Pridėti į kalendorių/ }).count()).toBe(0);
    await row(s, "it-inv-api").click();
    await s.page.getByRole("button", { name: "Įjungti" }).click();
    await expect.poll(() => s.calls("open_link").then((c) => c.map((x) => String(x.args.url).slice(0, 38)))).toEqual(["https://console.developers.google.com/"]);
    await row(s, "it-inv-error").click();
    await s.page.getByRole("button", { name: /Leisti prieigą/ }).click();
    // the fixture's calendar still refuses: the record's error comes back as the toast
    await s.page.getByText("Nepavyko įdėti į kalendorių", { exact: true }).waitFor();
    expect((await s.calls()).map((c) => c.name).filter((n) => n === "calendar_login" || n === "add_invite_to_calendar")).toEqual(["calendar_login", "add_invite_to_calendar"]);
    // an invites-changed event reads the card again
    const before = (await s.calls("invite_for")).length;
    await s.emit("invites-changed");
    await expect.poll(() => s.calls("invite_for").then((c) => c.length)).toBe(before + 1);
    expect(s.errors).toEqual([]);
    await s.close();
  }, 120_000);
});

describe("a very long plain-text message", () => {
  test("shows its beginning with Rodyti viską, and the whole text once asked", async () => {
    const line = "Eilutė su žodžiais, kurios kartojasi labai ilgame laiške.\n";
    const body = line.repeat(Math.ceil(3_000_000 / line.length)) + "PABAIGA";
    const s = await open({
      data: {
        messages: [
          message({ id: "big", thread_id: "bt", from_addr: "Ona <ona@pavyzdys.lt>", subject: "Didelis žurnalas", body_text: body, internal_date: FIXTURE_NOW - MIN, labels: "INBOX" }),
        ],
      },
    });
    await row(s, "bt").click();
    const more = s.page.getByRole("button", { name: "Rodyti viską" });
    await more.waitFor();
    const shownChars = () => s.page.locator("pre").evaluateAll((els) => els.reduce((n, e) => n + (e.textContent?.length ?? 0), 0));
    expect(await shownChars()).toBeLessThan(250_000);
    expect(await s.page.getByText("PABAIGA").count()).toBe(0);
    await more.scrollIntoViewIfNeeded();
    mkdirSync(artifacts, { recursive: true });
    await s.page.screenshot({ path: join(artifacts, "reader-long-text.png") });
    await more.click();
    await expect.poll(() => s.page.getByText("PABAIGA").count(), { timeout: 20_000 }).toBe(1);
    expect(await more.count()).toBe(0);
    await s.close();
  });
});
