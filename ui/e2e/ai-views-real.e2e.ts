// The ask panel, the digest and the projects over the real core: mail
// delivered to the test Dovecot and synced into the store, the AI played by
// the fake providers, which answer only when the mail reached their prompt.
// A question gets an answer with its sources, a digest item points at its
// thread, and a proposed project gets the thread the AI put into it.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { startFakeAi, startSession, type FakeAi, invokeCore, type Session } from "./harness";
import { peersAvailable, startPeers, type Peers } from "./peers";
import { addTestMailbox, plainMail, settleSettings } from "./real-mailbox";

const PLAN = JSON.stringify({ keywords: ["sutart*", "kain*"], gmail_query: "", projects: [] });
const DIGEST = "susirašinėjimus (gijos pažymėtos";
const OTHERS = [
  ["svetaine-1", "Svetainės atnaujinimas", "Reikia pakeisti pradinio puslapio nuotrauką."],
  ["atostogos-1", "Atostogų grafikas", "Atsiųsk savo atostogų datas iki penktadienio."],
  ["seminaras-1", "Seminaras sausį", "Kviečiame į seminarą apie duomenų apsaugą."],
];
// The threads arrive within the same second, so any of them may be T1.
const digestRule = (n: number) => ({
  system_contains: DIGEST,
  user_contains: `=== T${n} | Tema: Pietūs penktadienį\n`,
  text: JSON.stringify({ summary: "Laukia atsakymas dėl pietų.", open: [{ t: `T${n}`, text: "Atsakyti Rūtai dėl pietų" }] }),
});

const artifacts = join(import.meta.dirname, "..", "..", "test-artifacts", "ui");

// The sync and the AI calls go through real servers: the waits allow for a
// slow machine.
const WAIT = { timeout: 20_000 };

const inNamespace = peersAvailable() && Boolean(process.env.TB_BUILD);
let peers: Peers;
let ai: FakeAi;
let s: Session;
let user: { email: string; password: string };

beforeAll(async () => {
  if (!inNamespace) return;
  peers = startPeers();
  user = peers.newUser();
  const to = user.email;
  await peers.deliver(
    to,
    plainMail({
      to,
      messageId: "sutartis-1",
      subject: "Sutartis su Alfa",
      body: "Sutartis pasirašyta, kaina 1200 eurų.",
      date: "Mon, 14 Dec 2026 09:00:00 +0200",
    }),
  );
  await peers.deliver(
    to,
    plainMail({
      to,
      messageId: "pietus-1",
      subject: "Pietūs penktadienį",
      body: "Ar eisime pietauti penktadienį?",
      date: "Tue, 15 Dec 2026 12:00:00 +0200",
    }),
  );
  for (const [messageId, subject, body] of OTHERS)
    await peers.deliver(to, plainMail({ to, messageId, subject, body, date: "Wed, 16 Dec 2026 08:00:00 +0200" }));
  ai = await startFakeAi([
    { system_contains: "paieškos planą", text: PLAN },
    {
      system_contains: "Atsakyk į klausimą remdamasis TIK",
      user_contains: "| Tema: Sutartis su Alfa\nSutartis pasirašyta",
      text: "Kaina – 1200 eurų [1].",
    },
    ...[1, 2, 3, 4, 5].map(digestRule),
    { system_contains: "Tu rūšiuoji el. laiškus", text: "{}" },
  ]);
  s = await startSession({ endpoints: ai.endpoints, env: { SSL_CERT_FILE: peers.ca } });
  s.page.setDefaultTimeout(20_000);
});

afterAll(async () => {
  await s?.close();
  await ai?.close();
  peers?.close();
});

const invoke = (name: string, args: Record<string, unknown> = {}) => invokeCore(s.page, name, args);

describe.skipIf(!inNamespace)("the ask panel over the real core, the test Dovecot and the fake AI", () => {
  test("a question gets an answer with its source, and the source opens its thread", async () => {
    const { page } = s;
    await page.waitForFunction(() => typeof window.__TB_SHELL__?.invoke === "function");
    await settleSettings(page, { ai_provider: "api", anthropic_key: "sk-ant-bandymas" });
    await addTestMailbox(page, peers, user, "Ona");
    await page.reload();
    await page.locator("[data-thread-id]").filter({ hasText: "Sutartis su Alfa" }).waitFor(WAIT);

    await page.locator("aside").getByRole("button", { name: "Klausti AI" }).click();
    await page.getByRole("heading", { name: "Ko nepamenate?" }).waitFor();
    const box = page.getByRole("textbox", { name: "Klausimas" });
    await box.fill("Kokia sutarties kaina?");
    await box.press("Enter");

    const answer = page.locator("[data-answer]").first();
    await expect.poll(() => answer.locator("p").first().innerText(), WAIT).toContain("Kaina – 1200 eurų");
    expect(await answer.locator("[data-cite]").allInnerTexts()).toEqual(["1"]);
    const sources = answer.locator("[data-source]");
    await expect.poll(() => sources.count(), WAIT).toBe(1);
    expect(await sources.first().innerText()).toMatch(/^1\s*Sutartis su Alfa · Rūta Jonaitė/);

    await sources.first().click();
    await expect.poll(() => page.getByRole("heading", { level: 1, name: "Sutartis su Alfa" }).count(), WAIT).toBe(1);
    await page.getByRole("button", { name: "Grįžti į AI pokalbį" }).waitFor();
  }, 90_000);

  test("the digest names the thread that waits for an answer, and its item opens that thread", async () => {
    const { page } = s;
    await page.getByRole("button", { name: "Apžvalga: kas laukia atsakymo, užduotys programuotojams, darbai sąskaitoms" }).click();
    const dialog = page.getByRole("dialog");
    await dialog.getByText("Laukia atsakymas dėl pietų.").waitFor(WAIT);
    expect(await dialog.getByText("Peržiūrėta susirašinėjimų: 5. Paspaudus punktą – atsidaro laiškas.").count()).toBe(1);
    await dialog
      .getByRole("region", { name: "Laukia mano atsakymo" })
      .getByRole("button", { name: /Atsakyti Rūtai dėl pietų/ })
      .click();
    await expect.poll(() => dialog.count(), WAIT).toBe(0);
    await expect.poll(() => page.getByRole("heading", { level: 1, name: "Pietūs penktadienį" }).count(), WAIT).toBe(1);
  }, 60_000);

  test("a proposed project is saved and gets the thread the AI put into it", async () => {
    const { page } = s;
    const inbox = (await invoke("list_messages", { folder: "inbox", search: "", before: null })) as { subject: string; thread_id: string }[];
    const contract = inbox.find((m) => m.subject === "Sutartis su Alfa")!.thread_id;
    // New rules from here on: the fake starts again on the same port.
    const port = Number(new URL(ai.baseUrl).port);
    await ai.close();
    ai = await startFakeAi(
      [
        {
          system_contains: "Pasiūlyk 3–10 projektų",
          user_contains: "Sutartis su Alfa",
          text: JSON.stringify([{ name: "Alfa", description: "Sutartys su Alfa" }]),
        },
        { system_contains: "Tu skirstai el. laiškus pagal projektus", user_contains: contract, text: JSON.stringify({ [contract]: 1 }) },
        { system_contains: "Tu rūšiuoji el. laiškus", text: "{}" },
      ],
      port,
    );

    await page.getByRole("button", { name: "Suskirstyti laiškus pagal projektus" }).click();
    const dialog = page.getByRole("dialog");
    const names = () => dialog.getByRole("textbox", { name: "Pavadinimas" }).evaluateAll((els) => els.map((e) => (e as HTMLInputElement).value));
    await expect.poll(names, WAIT).toEqual(["Alfa"]);
    await dialog.getByRole("button", { name: "Patvirtinti ir suskirstyti" }).click();
    await expect.poll(() => dialog.count(), WAIT).toBe(0);

    const folder = page.locator('aside [data-folder="project:1"]');
    await folder.waitFor(WAIT);
    await expect.poll(async () => (await invoke("thread_project", { threadId: contract })) as number | null, WAIT).toBe(1);
    await folder.click();
    await expect.poll(() => page.locator("section h1").first().innerText(), WAIT).toBe("Alfa");
    await expect.poll(() => page.locator("[data-thread-id]").allInnerTexts(), WAIT).toEqual([expect.stringContaining("Sutartis su Alfa")]);
  }, 60_000);

  test("a refused summary is told in its box in Lithuanian with the provider's words, and the next summary clears it", async () => {
    const { page } = s;
    const port = Number(new URL(ai.baseUrl).port);
    await ai.close();
    const summary = "Apibendrink laiškų giją";
    const words = "Number of request tokens has exceeded your per-minute rate limit; please retry after 20 seconds";
    ai = await startFakeAi(
      [
        { system_contains: summary, times: 1, status: 429, body: { type: "error", error: { type: "rate_limit_error", message: words } } },
        { system_contains: summary, text: "Sutartis pasirašyta, kaina 1200 eurų. Veiksmų nereikia." },
        { system_contains: "Tu rūšiuoji el. laiškus", text: "{}" },
      ],
      port,
    );
    await page.locator('aside [data-folder="inbox"]').click();
    await page.locator("[data-thread-id]").filter({ hasText: "Sutartis su Alfa" }).click();
    await page.getByRole("heading", { level: 1, name: "Sutartis su Alfa" }).waitFor(WAIT);
    const statusLine = page.locator("section p:has(> span[title])").last();

    await page.getByRole("button", { name: "Apibendrinti" }).click();
    const alert = page.getByRole("alert").filter({ hasText: "riboja užklausas" });
    await alert.waitFor(WAIT);
    expect(await alert.locator("p").allInnerTexts()).toEqual([
      "AI paslauga šiuo metu riboja užklausas – pabandyk po kelių minučių",
      `Claude (429): ${words}`,
    ]);
    // Beside the button pressed, not in the list's status line.
    expect(await statusLine.innerText()).not.toContain("429");
    mkdirSync(artifacts, { recursive: true });
    await page.screenshot({ path: join(artifacts, "ai-summary-refused.png") });

    await page.getByRole("button", { name: "Apibendrinti" }).click();
    await page.getByText("Sutartis pasirašyta, kaina 1200 eurų. Veiksmų nereikia.").waitFor(WAIT);
    expect(await alert.count()).toBe(0);
  }, 60_000);
});
