// What a daily user trips over, over the fixture core: the typed send-later
// time in 24 hours whatever the browser's locale, the picker's calendar by
// keys, an IMAP mailbox's own words for the server search and the signature,
// counts in agreement, the model the list fetched, and the projects dialog
// when the AI found nothing.
import { afterAll, describe, expect, test } from "vitest";
import { defaultFixtures } from "./fixture-core/data";
import { closeShared, openFixturePage, type FixtureSession, type FixtureSessionOptions } from "./fixture-core/session";
import { editorOf, openCompose } from "./compose-helpers";

afterAll(closeShared);

async function open(options: FixtureSessionOptions = {}): Promise<FixtureSession> {
  const s = await openFixturePage(options);
  s.page.setDefaultTimeout(8000);
  await s.page.getByRole("button", { name: /Gautieji/ }).waitFor();
  return s;
}

const statusLine = (s: FixtureSession) => s.page.locator("section > p").last();
const localMs = (s: FixtureSession, ...parts: number[]) => s.page.evaluate((p) => new Date(p[0], p[1], p[2], p[3], p[4], 0, 0).getTime(), parts);

describe("the send-later field", { timeout: 60_000 }, () => {
  test("reads 24-hour time under an English locale; its calendar moves by keys and Escape closes only the calendar", async () => {
    const s = await open({ locale: "en-US" });
    await openCompose(s.page);
    await s.page.getByRole("combobox", { name: "Kam" }).fill("ona@pavyzdys.lt");
    await editorOf(s.page).click();
    await s.page.keyboard.type("Labas");

    const later = s.page.getByRole("button", { name: "Siųsti vėliau" });
    const ok = s.page.getByRole("button", { name: "OK", exact: true });
    await later.click();
    await s.page.getByRole("textbox", { name: "Data", exact: true }).fill("2026-12-17");
    await s.page.getByRole("textbox", { name: "Laikas", exact: true }).fill("12:30");
    await expect.poll(() => ok.isEnabled()).toBe(true);
    await ok.click();
    await expect.poll(async () => (await s.calls("schedule_send")).length).toBe(1);
    expect((await s.calls("schedule_send"))[0].args.runAt).toBe(await localMs(s, 2026, 11, 17, 12, 30));
    await s.close();

    const t = await open({ locale: "en-US" });
    await openCompose(t.page);
    await t.page.getByRole("combobox", { name: "Kam" }).fill("ona@pavyzdys.lt");
    await editorOf(t.page).click();
    await t.page.keyboard.type("Labas");
    await t.page.getByRole("button", { name: "Siųsti vėliau" }).click();
    const calendar = t.page.getByRole("grid", { name: "Kalendorius" });
    await t.page.getByRole("button", { name: "Kalendorius" }).click();
    await calendar.waitFor();
    await t.page.keyboard.press("ArrowRight");
    await t.page.keyboard.press("ArrowRight");
    // The keys stay in the calendar: the popover is still open.
    await t.page.getByText("Siųsti…").waitFor();
    await t.page.keyboard.press("Escape");
    await calendar.waitFor({ state: "detached" });
    expect(await t.page.getByText("Siųsti…").isVisible()).toBe(true);
    await t.page.getByRole("button", { name: "Kalendorius" }).click();
    await t.page.keyboard.press("ArrowDown");
    await t.page.keyboard.press("ArrowRight");
    await t.page.keyboard.press("Enter");
    await expect.poll(() => t.page.getByRole("textbox", { name: "Data", exact: true }).inputValue()).toBe("2026-12-24");
    await t.page.getByRole("textbox", { name: "Laikas", exact: true }).fill("0:30");
    await t.page.getByRole("button", { name: "OK", exact: true }).click();
    await expect.poll(async () => (await t.calls("schedule_send")).length).toBe(1);
    expect((await t.calls("schedule_send"))[0].args.runAt).toBe(await localMs(t, 2026, 11, 24, 0, 30));
    await t.close();
  });
});

describe("a restored draft", { timeout: 60_000 }, () => {
  test("its written To address opens no proposals; typing the next one does", async () => {
    const copy = { to: "sarunas@pavyzdys.lt", cc: "", subject: "Sąmata", body: "Labas", files: [] };
    const s = await open({ storage: { "draft:new": JSON.stringify(copy) } });
    await openCompose(s.page);
    const to = s.page.getByRole("combobox", { name: "Kam" });
    await expect.poll(() => to.inputValue()).toBe("sarunas@pavyzdys.lt");
    await to.focus();
    await s.page.waitForTimeout(300);
    expect(await s.page.getByRole("listbox", { name: "Adresų pasiūlymai" }).count()).toBe(0);
    await to.press("End");
    await s.page.keyboard.type(", ru");
    await s.page
      .getByRole("listbox", { name: "Adresų pasiūlymai" })
      .getByRole("option", { name: /Rūta Kazlauskienė/ })
      .waitFor();
    await s.close();
  });
});

describe("an IMAP mailbox", { timeout: 60_000 }, () => {
  const imapActive = () => {
    const d = defaultFixtures();
    return { accounts: { ...d.accounts, active: "imap-1" } };
  };

  test("the server search names the server, not Gmail; a Gmail mailbox still says Gmail", async () => {
    for (const [active, placeholder, bar, status] of [
      ["imap", "Ieškoti… (Enter – serveryje)", "Serveryje: „Biudžetas“ · rasta", "Serveryje rasta:"],
      ["gmail", "Ieškoti… (Enter – visame Gmail)", "Gmail: „Biudžetas“ · rasta", "Gmail rasta:"],
    ]) {
      const s = await open(active === "imap" ? { data: imapActive() } : {});
      const search = s.page.locator("#tb-search");
      await expect.poll(() => search.getAttribute("placeholder")).toBe(placeholder);
      await search.fill("Biudžetas");
      await search.press("Enter");
      await s.page.getByText(bar).waitFor();
      await expect.poll(() => statusLine(s).innerText()).toContain(status);
      // The count goes with the search: closed, or typed over.
      await s.page.getByRole("button", { name: "Uždaryti paiešką" }).click();
      await expect.poll(() => statusLine(s).innerText()).toBe("");
      await search.fill("Biudžetas");
      await search.press("Enter");
      await expect.poll(() => statusLine(s).innerText()).toContain(status);
      await search.press("End");
      await search.press("Backspace");
      await expect.poll(() => statusLine(s).innerText()).toBe("");
      await s.close();
    }
  });

  test("the signature import from Gmail is not offered", async () => {
    for (const imap of [true, false]) {
      const s = await open(imap ? { data: imapActive() } : {});
      await s.page.locator("body").press("Control+,");
      await s.page.getByRole("navigation").getByRole("button", { name: "Rašymas", exact: true }).click();
      await s.page.getByRole("button", { name: "Naujas parašas" }).waitFor();
      expect(await s.page.getByRole("button", { name: "Iš Gmail" }).count()).toBe(imap ? 0 : 1);
      await s.close();
    }
  });
});

describe("counts and the AI settings", { timeout: 60_000 }, () => {
  test.each<[number, string]>([
    [1, "1 naujas laiškas"],
    [3, "3 nauji laiškai"],
    [11, "11 naujų laiškų"],
  ])("a synchronisation with %d new messages says %j", async (n, text) => {
    const new_mail = Array.from({ length: n }, (_, i) => ({ thread_id: `t${i}`, from: "a", subject: "b" }));
    const s = await open({ data: { syncResult: { changed: n, new_mail, full: false } } });
    await expect.poll(() => statusLine(s).innerText()).toBe(`${text} · 10:00`);
    await s.close();
  });

  test("fetching the model list of an own model chooses one, and the check then runs with it", async () => {
    const s = await open();
    await s.page.locator("body").press("Control+,");
    await s.page.getByRole("navigation").getByRole("button", { name: "AI", exact: true }).click();
    await s.page.getByRole("combobox", { name: "AI modelis" }).click();
    await s.page.getByRole("option", { name: /^Kitas/ }).click();
    const model = s.page.locator('input[aria-label="Modelis"]');
    await expect.poll(() => model.inputValue()).toBe("");
    await s.page.getByRole("button", { name: "Ollama (šiame kompiuteryje)" }).click();
    await s.page.getByRole("button", { name: "Gauti modelių sąrašą" }).click();
    await s.page.getByText("Rasta modelių: 2").waitFor();
    await expect.poll(() => model.inputValue()).toBe("claude-sonnet");
    await s.page.getByRole("button", { name: "Patikrinti" }).click();
    await s.page.getByText("✓ AI atsakė: Veikia.").waitFor();
    const saved = (await s.calls("save_settings")).map((c) => c.args.input as Record<string, unknown>);
    expect(saved.at(-1)).toMatchObject({ ai_provider: "custom", model: "claude-sonnet" });
    await s.close();
  });

  test("the projects dialog does not claim suggestions when the AI found none", async () => {
    const s = await open({ data: { projects: [] }, overrides: { suggest_projects: { reject: "Per mažai laiškų projektams nustatyti" } } });
    await s.page.getByRole("button", { name: "Suskirstyti laiškus pagal projektus" }).click();
    const dialog = s.page.getByRole("dialog");
    await dialog.getByText("Per mažai laiškų projektams nustatyti").waitFor();
    expect(await dialog.getByText(/pasiūlė projektus/).count()).toBe(0);
    await dialog.getByText("Pridėkite projektus – tada laiškai bus suskirstyti.").waitFor();
    await dialog.getByRole("button", { name: "Pridėti" }).click();
    const area = dialog.locator(".overflow-y-auto");
    expect(await area.evaluate((el) => el.scrollWidth <= el.clientWidth || getComputedStyle(el).overflowX === "hidden")).toBe(true);
    await s.close();
  });
});

describe("a toast", { timeout: 60_000 }, () => {
  const failedUpdate = async (s: FixtureSession) => {
    await s.emit("update-failed", "pirma\nantra\ntrečia");
    const toast = s.page.locator("[data-sonner-toast]").filter({ hasText: "Atnaujinti nepavyko" });
    await toast.waitFor();
    return toast;
  };
  // What the pointer reaches at the middle of a box: the element's own text or role.
  const reached = (s: FixtureSession, box: { x: number; y: number; width: number; height: number }) =>
    s.page.evaluate(({ x, y }) => {
      const el = document.elementFromPoint(x, y);
      return {
        inToast: Boolean(el?.closest("[data-sonner-toast]")),
        inMenu: Boolean(el?.closest('[role="menu"]')),
        text: el?.textContent?.trim() ?? "",
      };
    }, { x: box.x + box.width / 2, y: box.y + box.height / 2 });

  test("lies under an open menu, lets the pointer through to the thread under it, and keeps its own button", async () => {
    const s = await open({ viewport: { width: 1280, height: 800 } });
    await s.page.getByRole("listbox", { name: "Laiškai" }).getByRole("option").first().click();
    await s.page.getByRole("article").first().waitFor();
    const toast = await failedUpdate(s);
    await s.page.screenshot({ path: "/tmp/toast-reader.png" });

    // A point of the toast away from its button reaches the reader beneath.
    const box = (await toast.boundingBox())!;
    const text = await reached(s, { x: box.x + 4, y: box.y + 4, width: 8, height: 8 });
    expect(text.inToast).toBe(false);
    const logButton = toast.getByRole("button", { name: "Žurnalas" });
    expect((await reached(s, (await logButton.boundingBox())!)).text).toBe("Žurnalas");

    await openCompose(s.page);
    await failedUpdate(s);
    await s.page.getByRole("button", { name: "Įterpti", exact: true }).click();
    const items = s.page.getByRole("menu").getByRole("menuitem");
    await items.first().waitFor();
    await s.page.screenshot({ path: "/tmp/toast-menu.png" });
    for (let i = 0; i < (await items.count()); i++) {
      expect((await reached(s, (await items.nth(i).boundingBox())!)).inMenu).toBe(true);
    }
    await s.close();
  });
});
