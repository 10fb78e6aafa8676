// The ask panel, the digest dialog and the projects dialog over the fixture core.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { afterAll, describe, expect, test } from "vitest";
import { CITED_ANSWER, DIGEST_TODAY, DIGEST_WEEK, askSource } from "./fixture-core/ai-answers";
import { closeShared, openFixturePage, type FixtureSession, type FixtureSessionOptions } from "./fixture-core/session";

afterAll(closeShared);

const artifacts = join(import.meta.dirname, "..", "..", "test-artifacts", "ui");
const MIN = 60_000;

async function open(options: FixtureSessionOptions = {}): Promise<FixtureSession> {
  const s = await openFixturePage(options);
  await s.page.locator("[data-thread-id]").first().waitFor();
  return s;
}

const count = async (s: FixtureSession, name: string) => (await s.calls(name)).length;
const args = async (s: FixtureSession, name: string) => (await s.calls(name)).map((c) => c.args);
const shot = async (s: FixtureSession, name: string) => {
  mkdirSync(artifacts, { recursive: true });
  await s.page.screenshot({ path: join(artifacts, name) });
};

describe("ask panel", () => {
  const openAsk = async (s: FixtureSession) => {
    await s.page.locator("aside").getByRole("button", { name: "Klausti AI" }).click();
    await s.page.getByRole("heading", { name: "Ko nepamenate?" }).waitFor();
  };
  const box = (s: FixtureSession) => s.page.getByRole("textbox", { name: "Klausimas" });
  const turns = (s: FixtureSession) => s.page.locator("[data-turn]");

  test("citations map to source positions, markup stays text, failed turns are not history, and a source opens its thread", async () => {
    const s = await open({
      overrides: {
        ask_mail: [
          { reject: "Nepavyko prisijungti: laikas baigėsi", hold: true },
          { result: CITED_ANSWER },
          { result: { answer: "Taip, sutarta.", sources: [], searched: 3 } },
        ],
      },
    });
    await openAsk(s);
    // One project in the fixtures: its question, then the fixed ones; four in all.
    expect(await s.page.locator("[data-suggestion]").allInnerTexts()).toEqual([
      "Kokia dabartinė „Biudžetas“ situacija ir kas laukia toliau?",
      "Dėl kokios kainos ir terminų sutarėme paskutiniame pasiūlyme?",
      "Kas pažadėjo man ką nors atsiųsti ir dar neatsiuntė?",
      "Kada paskutinį kartą susirašinėjau su buhaltere ir apie ką?",
    ]);
    await expect.poll(() => box(s).evaluate((el) => el === document.activeElement)).toBe(true);
    const ask = s.page.getByRole("button", { name: "Klausti", exact: true });
    expect(await ask.isDisabled()).toBe(true);

    // Shift+Enter breaks the line; Enter asks; while pending nothing else can be asked.
    await box(s).fill("Kas naujo");
    await box(s).press("Shift+Enter");
    await box(s).pressSequentially("su biudžetu?");
    expect(await box(s).inputValue()).toBe("Kas naujo\nsu biudžetu?");
    await box(s).press("Enter");
    await s.page.getByText("Ieškau laiškuose…").waitFor();
    expect(await box(s).inputValue()).toBe("");
    await box(s).fill("Antras klausimas");
    expect(await ask.isDisabled()).toBe(true);
    await box(s).press("Enter");
    expect(await s.page.getByRole("button", { name: "Naujas pokalbis" }).isDisabled()).toBe(true);
    await expect.poll(() => s.held("ask_mail")).toBe(1);
    await s.release("ask_mail");
    await s.page.getByRole("alert").filter({ hasText: "Nepavyko prisijungti: laikas baigėsi" }).waitFor();
    expect(await count(s, "ask_mail")).toBe(1);

    // The failed question stays on screen and is not sent as history.
    await box(s).press("Enter");
    await s.page.locator("[data-answer]").first().waitFor();
    expect((await args(s, "ask_mail"))[1]).toEqual({ question: "Antras klausimas", history: [] });
    expect(await turns(s).count()).toBe(2);

    const answer = s.page.locator("[data-answer]").first();
    expect(await answer.locator("[data-cite]").allInnerTexts()).toEqual(["1", "2"]);
    const text = await answer.locator("p").first().innerText();
    expect(text).toContain("Dar minėta .");
    expect(text).not.toContain("[9]");
    expect(text).toContain('<img src="x" onerror="window.__hit=1"><b>ne</b>');
    expect(await answer.locator("img, b").count()).toBe(0);
    expect(await s.page.evaluate(() => (window as unknown as { __hit?: number }).__hit)).toBeUndefined();
    // Sources: position, subject or "(be temos)", sender's name, date (with the year for another year).
    const sources = await answer.locator("[data-source]").allInnerTexts();
    expect(sources[0]).toMatch(/^1\s*Sąskaita Nr\. 42 · Buhalterija\s*\S/);
    expect(sources[0]).not.toMatch(/2026/);
    expect(sources[1]).toMatch(/^2\s*\(be temos\) · jonas@pavyzdys\.lt\s*.*2025/);
    await answer.locator('[data-cite="2"]').hover();
    await s.page.getByRole("tooltip").filter({ hasText: "(be temos) · jonas@pavyzdys.lt" }).waitFor();

    // A third question carries the answered turn only.
    await box(s).fill("Ar sutarta?");
    await ask.click();
    await expect.poll(() => turns(s).count()).toBe(3);
    await expect.poll(() => count(s, "ask_mail")).toBe(3);
    expect((await args(s, "ask_mail"))[2]).toEqual({
      question: "Ar sutarta?",
      history: [{ q: "Antras klausimas", a: CITED_ANSWER.answer }],
    });
    await shot(s, "ask-panel.png");

    // A reference opens its source's thread; the strip leads back to the same conversation.
    await answer.locator('[data-cite="1"]').click();
    await expect.poll(() => args(s, "open_thread")).toContainEqual(expect.objectContaining({ threadId: "t7" }));
    await s.page.getByRole("button", { name: "Grįžti į AI pokalbį" }).click();
    await expect.poll(() => turns(s).count()).toBe(3);
    await s.page.getByRole("button", { name: "Naujas pokalbis" }).click();
    await s.page.getByRole("heading", { name: "Ko nepamenate?" }).waitFor();
    expect(await count(s, "switch_account")).toBe(0);
    expect(s.errors).toEqual([]);
    await s.close();
  });

  test("a source of another mailbox switches to it before its thread opens", async () => {
    const other = askSource(1, { account_id: "imap-1", account_email: "aiste@imone.lt", thread_id: "t-imap" });
    const s = await open({ data: { projects: [] }, overrides: { ask_mail: { result: { answer: "Ten [1].", sources: [other], searched: 1 } } } });
    await openAsk(s);
    expect(await s.page.locator("[data-suggestion]").count()).toBe(3);
    await s.page.locator("[data-suggestion]").first().click();
    await s.page.locator("[data-source]").first().click();
    await expect.poll(() => args(s, "open_thread")).toContainEqual(expect.objectContaining({ threadId: "t-imap" }));
    const order = (await s.calls()).map((c) => c.name).filter((n) => n === "switch_account" || n === "open_thread");
    expect(order[0]).toBe("switch_account");
    expect(await args(s, "switch_account")).toEqual([{ id: "imap-1" }]);
    await s.close();
  });
});

describe("digest dialog", () => {
  const openDigest = (s: FixtureSession) =>
    s.page.getByRole("button", { name: "Apžvalga: kas laukia atsakymo, užduotys programuotojams, darbai sąskaitoms" }).click();
  const dialog = (s: FixtureSession) => s.page.getByRole("dialog");
  const digestCalls = (s: FixtureSession) => args(s, "daily_digest");

  test("each period is cached for 15 minutes across openings; refresh always asks", async () => {
    const s = await open({ overrides: { daily_digest: [{ result: DIGEST_TODAY, hold: true }, { result: DIGEST_WEEK }, { result: DIGEST_TODAY }] } });
    await openDigest(s);
    await dialog(s).getByText("AI peržiūri šios dienos susirašinėjimus…").waitFor();
    expect(await dialog(s).getByRole("button", { name: "Atnaujinti apžvalgą" }).isDisabled()).toBe(true);
    await expect.poll(() => s.held("daily_digest")).toBe(1);
    await s.release("daily_digest");
    await dialog(s).getByText("Šiandien laukia du atsakymai ir viena sąskaita.").waitFor();
    expect(await dialog(s).locator("section h3").allInnerTexts()).toEqual([
      "Laukia mano atsakymo",
      "Užduotys programuotojams",
      "Darbai sąskaitoms",
    ]);
    expect(await dialog(s).getByText("Peržiūrėta susirašinėjimų: 6. Paspaudus punktą – atsidaro laiškas.").count()).toBe(1);
    expect(await dialog(s).getByText("Naujienlaiškiai ir pranešimai apie nuolaidas.").count()).toBe(1);
    // Item text is text: the markup in it shows as typed.
    expect(await dialog(s).getByText("Paskambinti Jonui <b>šiandien</b>").count()).toBe(1);
    expect(await dialog(s).locator("section b").count()).toBe(0);
    // Only the billing section shows amounts, and only non-empty ones.
    const billing = dialog(s).getByRole("region", { name: "Darbai sąskaitoms" });
    expect(await billing.locator("span.rounded-md").allInnerTexts()).toEqual(["1 200,00 €"]);
    expect(await dialog(s).getByRole("region", { name: "Laukia mano atsakymo" }).getByRole("button", { name: "Kopijuoti" }).count()).toBe(0);
    await shot(s, "digest-today.png");

    await s.page.keyboard.press("Escape");
    await expect.poll(() => dialog(s).count()).toBe(0);
    await s.page.clock.runFor(14 * MIN);
    await openDigest(s);
    await dialog(s).getByText("Šiandien laukia du atsakymai ir viena sąskaita.").waitFor();
    expect(await digestCalls(s)).toEqual([{ days: 1 }]);

    // The week is fetched once and kept apart from today.
    await dialog(s).getByRole("tab", { name: "7 dienos" }).click();
    await dialog(s).getByText("Peržiūrėta susirašinėjimų: 23. Paspaudus punktą – atsidaro laiškas.").waitFor();
    expect(await dialog(s).getByText("Nieko svarbaus.").count()).toBe(0);
    expect(await dialog(s).locator("section h3").allInnerTexts()).toEqual(["Atsakyta / uždaryta"]);
    await dialog(s).getByRole("tab", { name: "Šiandien" }).click();
    await dialog(s).getByText("Peržiūrėta susirašinėjimų: 6. Paspaudus punktą – atsidaro laiškas.").waitFor();
    await dialog(s).getByRole("tab", { name: "7 dienos" }).click();
    await dialog(s).getByText("Peržiūrėta susirašinėjimų: 23. Paspaudus punktą – atsidaro laiškas.").waitFor();
    expect(await digestCalls(s)).toEqual([{ days: 1 }, { days: 7 }]);

    // Past 15 minutes today's digest is asked for again; refresh asks at once.
    await s.page.clock.runFor(2 * MIN);
    await dialog(s).getByRole("tab", { name: "Šiandien" }).click();
    await expect.poll(() => digestCalls(s)).toEqual([{ days: 1 }, { days: 7 }, { days: 1 }]);
    await dialog(s).getByText("Peržiūrėta susirašinėjimų: 6. Paspaudus punktą – atsidaro laiškas.").waitFor();
    await dialog(s).getByRole("button", { name: "Atnaujinti apžvalgą" }).click();
    await expect.poll(() => digestCalls(s)).toEqual([{ days: 1 }, { days: 7 }, { days: 1 }, { days: 1 }]);
    expect(s.errors).toEqual([]);
    await s.close();
  });

  test("an item opens its thread, one without a thread cannot, and a failure shows its text", async () => {
    const s = await open({ overrides: { daily_digest: [{ reject: "Nepavyko perskaityti AI atsakymo: trūksta lauko" }, { result: DIGEST_TODAY }] } });
    await openDigest(s);
    await dialog(s).getByRole("alert").filter({ hasText: "Nepavyko perskaityti AI atsakymo: trūksta lauko" }).waitFor();
    await dialog(s).getByRole("button", { name: "Atnaujinti apžvalgą" }).click();
    const noThread = dialog(s).getByRole("button", { name: /Paskambinti Jonui/ });
    await noThread.waitFor();
    expect(await noThread.isDisabled()).toBe(true);
    await dialog(s).getByRole("button", { name: /Išrašyti sąskaitą UAB Medis/ }).click();
    await expect.poll(() => dialog(s).count()).toBe(0);
    await expect.poll(() => args(s, "open_thread")).toContainEqual(expect.objectContaining({ threadId: "t7" }));
    await s.close();
  });

  test("copy puts the numbered tasks on the clipboard, through the copy command where the clipboard is refused", async () => {
    const s = await open({ overrides: { daily_digest: { result: DIGEST_TODAY } } });
    await s.context.grantPermissions(["clipboard-read", "clipboard-write"]);
    await s.page.evaluate(() => {
      Object.defineProperty(Clipboard.prototype, "writeText", {
        configurable: true,
        value: () => Promise.reject(new DOMException("Write permission denied.", "NotAllowedError")),
      });
    });
    await openDigest(s);
    const tasks = dialog(s).getByRole("region", { name: "Užduotys programuotojams" });
    await tasks.getByRole("button", { name: "Kopijuoti" }).click();
    await s.page.getByText("Nukopijuota – galite įklijuoti į laišką").waitFor();
    expect(await s.page.evaluate(() => navigator.clipboard.readText())).toBe("1. Pataisyti prisijungimą\n2. Atnaujinti API raktą");
    await dialog(s).getByRole("region", { name: "Darbai sąskaitoms" }).getByRole("button", { name: "Kopijuoti" }).click();
    await expect.poll(() => s.page.evaluate(() => navigator.clipboard.readText())).toBe("Išrašyti sąskaitą UAB Medis – 1 200,00 €\nKonsultacija");
    // The dialog stays open and keeps its focus inside.
    expect(await dialog(s).count()).toBe(1);
    expect(await s.page.evaluate(() => document.querySelector('[role="dialog"]')!.contains(document.activeElement))).toBe(true);
    await s.close();
  });
});

describe("projects dialog", () => {
  const dialog = (s: FixtureSession) => s.page.getByRole("dialog");
  const nameFields = (s: FixtureSession) => dialog(s).getByRole("textbox", { name: "Pavadinimas" });
  const names = async (s: FixtureSession) => nameFields(s).evaluateAll((els) => els.map((e) => (e as HTMLInputElement).value));
  const assignLimits = async (s: FixtureSession) => (await args(s, "assign_projects")).map((a) => a.limit);
  const manage = async (s: FixtureSession) => {
    await s.page.locator("aside").hover();
    await s.page.getByRole("button", { name: "Tvarkyti projektus" }).click();
    await dialog(s).getByText("Aprašymas padeda AI teisingai priskirti laiškus (pvz. klientas, siuntėjų domenai, temos).").waitFor();
  };

  test("first time: suggestions, merging without duplicates, and sorting with 200; later 60, and 200 with the re-sort", async () => {
    const s = await open({
      data: { projects: [] },
      overrides: {
        suggest_projects: [
          { hold: true, result: [{ name: "Biudžetas", description: "Metinis biudžetas" }, { name: "Kelionės", description: "" }] },
          { result: [{ name: "  biudžetas ", description: "" }, { name: "KELIONĖS", description: "" }, { name: "Svetainė", description: "Naujas puslapis" }] },
        ],
        assign_projects: [{ hold: true, result: 5 }, { result: 2 }],
      },
    });
    await s.page.getByRole("button", { name: "Suskirstyti laiškus pagal projektus" }).click();
    await dialog(s).getByText("AI peržiūrėjo laiškus ir pasiūlė projektus. Pervadinkite, ištrinkite ar pridėkite – tada laiškai bus suskirstyti.").waitFor();
    await dialog(s).getByText("AI peržiūri laiškus ir ieško projektų…").waitFor();
    expect(await dialog(s).getByRole("button", { name: "Patvirtinti ir suskirstyti" }).isDisabled()).toBe(true);
    expect(await dialog(s).getByRole("checkbox").count()).toBe(0);
    await expect.poll(() => s.held("suggest_projects")).toBe(1);
    await s.release("suggest_projects");
    await expect.poll(() => names(s)).toEqual(["Biudžetas", "Kelionės"]);
    // New rows show no thread count.
    expect(await dialog(s).getByText(/gij\./).count()).toBe(0);

    await dialog(s).getByRole("button", { name: "Pasiūlyti dar" }).click();
    await expect.poll(() => names(s)).toEqual(["Biudžetas", "Kelionės", "Svetainė"]);
    await dialog(s).getByRole("button", { name: "Pridėti" }).click();
    await nameFields(s).nth(1).fill("Kelionės 2027");
    await shot(s, "projects-first.png");
    await dialog(s).getByRole("button", { name: "Patvirtinti ir suskirstyti" }).click();

    await expect.poll(() => dialog(s).count()).toBe(0);
    await s.page.getByText("AI skirsto laiškus pagal projektus…").waitFor();
    const saved = (await args(s, "save_projects"))[0];
    expect(saved.reassign).toBe(false);
    expect((saved.projects as { id: number; name: string }[]).map((p) => [p.id, p.name])).toEqual([
      [0, "Biudžetas"],
      [0, "Kelionės 2027"],
      [0, "Svetainė"],
    ]);
    await expect.poll(() => assignLimits(s)).toEqual([200]);
    await s.release("assign_projects");
    await s.page.getByText("Suskirstyta: 5 gij.").waitFor();
    await expect.poll(() => s.page.locator('aside [data-folder^="project:"]').count()).toBe(3);

    // A later save without the re-sort looks at 60 threads.
    await manage(s);
    expect(await dialog(s).getByText("0 gij.").count()).toBe(3);
    await nameFields(s).nth(2).fill("Svetainė ir SEO");
    await dialog(s).getByRole("button", { name: "Išsaugoti" }).click();
    await expect.poll(() => assignLimits(s)).toEqual([200, 60]);
    await s.page.getByText("Suskirstyta: 2 gij.").waitFor();

    // With the re-sort: 200 again, and the core is told to clear the AI's assignments.
    await manage(s);
    expect(await dialog(s).getByRole("checkbox", { name: "Perskirstyti visus laiškus iš naujo" }).isChecked()).toBe(false);
    await dialog(s).getByRole("checkbox", { name: "Perskirstyti visus laiškus iš naujo" }).click();
    await dialog(s).getByRole("button", { name: "Išsaugoti" }).click();
    await expect.poll(() => assignLimits(s)).toEqual([200, 60, 200]);
    expect((await args(s, "save_projects")).map((a) => a.reassign)).toEqual([false, false, true]);
    // Each opening starts with the re-sort off.
    await manage(s);
    expect(await dialog(s).getByRole("checkbox", { name: "Perskirstyti visus laiškus iš naujo" }).isChecked()).toBe(false);
    expect(s.errors).toEqual([]);
    await s.close();
  });

  test("blank rows are not saved and alone cannot be saved; a failed save keeps the dialog; an empty list leaves the project folder and sorts nothing", async () => {
    const s = await open({ overrides: { save_projects: [{ reject: "DB klaida: užrakinta" }] } });
    await s.page.locator('aside [data-folder="project:1"]').click();
    await expect.poll(() => s.page.locator("section h1").innerText()).toBe("Biudžetas");
    await manage(s);
    expect(await dialog(s).getByText("1 gij.").count()).toBe(1);
    const save = dialog(s).getByRole("button", { name: "Išsaugoti" });
    await nameFields(s).first().fill("   ");
    await dialog(s).getByRole("button", { name: "Pridėti" }).click();
    expect(await save.isDisabled()).toBe(true);
    await nameFields(s).nth(1).fill("Naujas");
    expect(await save.isDisabled()).toBe(false);
    await save.click();
    await dialog(s).getByRole("alert").filter({ hasText: "DB klaida: užrakinta" }).waitFor();
    expect(await names(s)).toEqual(["   ", "Naujas"]);
    expect((await args(s, "save_projects"))[0].projects).toEqual([{ id: 0, name: "Naujas", description: "", threads: 0 }]);

    // Removing every row saves an empty list.
    await s.override("save_projects", null);
    for (let i = 0; i < 2; i++) await dialog(s).getByRole("button", { name: "Pašalinti" }).first().click();
    expect(await save.isDisabled()).toBe(false);
    await save.click();
    await expect.poll(() => dialog(s).count()).toBe(0);
    expect((await args(s, "save_projects"))[1]).toEqual({ projects: [], reassign: false });
    await expect.poll(() => s.page.locator("section h1").innerText()).toBe("Gautieji");
    await s.page.getByRole("button", { name: "Suskirstyti laiškus pagal projektus" }).waitFor();
    await s.page.clock.runFor(1000);
    expect(await count(s, "assign_projects")).toBe(0);
    await s.close();
  });

  test("a failed sorting replaces the loading toast with its error", async () => {
    const s = await open({ overrides: { assign_projects: { reject: "Nepavyko prisijungti: ryšys nutrūko" } } });
    await manage(s);
    await dialog(s).getByRole("button", { name: "AI pasiūlymai" }).click();
    await expect.poll(() => names(s)).toEqual(["Biudžetas", "Kelionės"]);
    await dialog(s).getByRole("button", { name: "Išsaugoti" }).click();
    await s.page.getByText("Nepavyko prisijungti: ryšys nutrūko").waitFor();
    expect(await s.page.getByText("AI skirsto laiškus pagal projektus…").count()).toBe(0);
    await s.close();
  });
});
