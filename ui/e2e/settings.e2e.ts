// The settings screen over the fixture core, with the page clock paused so
// that the 900 ms autosave and the 4 s confirmation are exact.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { afterAll, describe, expect, test } from "vitest";
import { closeShared, openFixturePage, type FixtureSession, type FixtureSessionOptions } from "./fixture-core/session";

afterAll(closeShared);

const artifacts = join(import.meta.dirname, "..", "..", "test-artifacts", "ui", "settings");

type Input = Record<string, unknown>;

// `paused`: the page clock stands still and moves only by runFor.
async function openSettings(options: FixtureSessionOptions = {}, section?: string, paused = false): Promise<FixtureSession> {
  const s = await openFixturePage(options);
  s.page.setDefaultTimeout(8000);
  await s.page.getByRole("button", { name: /Gautieji/ }).waitFor();
  if (paused) await s.page.clock.pauseAt((await s.page.evaluate(() => Date.now())) + 1000);
  await s.page.locator("body").press("Control+,");
  await s.page.getByRole("heading", { name: "Nustatymai" }).waitFor();
  if (section) await s.page.getByRole("navigation").getByRole("button", { name: section, exact: true }).click();
  return s;
}

const saves = async (s: FixtureSession) => (await s.calls("save_settings")).map((c) => c.args.input as Input);
const heading = (s: FixtureSession) => s.page.getByRole("heading", { name: "Nustatymai" });

describe("settings screen", { timeout: 90_000 }, () => {
  test("a name is saved once, 900 ms after the last key", async () => {
    const s = await openSettings({}, "Rašymas", true);
    const name = s.page.getByRole("textbox", { name: "Vardas" });
    await name.fill("");
    for (const ch of "Rūta") {
      await name.pressSequentially(ch);
      await s.page.clock.runFor(600);
    }
    expect(await saves(s)).toEqual([]);
    await s.page.clock.runFor(299);
    expect(await saves(s)).toEqual([]);
    await s.page.clock.runFor(1);
    await expect.poll(() => saves(s)).toHaveLength(1);
    const [input] = await saves(s);
    expect(input).toMatchObject({ user_name: "Rūta", google_client_secret: null, anthropic_key: null, signature: "" });
    expect(input.signatures).toEqual([{ name: "Darbo", body: "<p>Pagarbiai,<br>Aistė</p>" }]);
    await s.page.getByText("Pakeitimai išsaugomi automatiškai").waitFor();
    await s.page.clock.runFor(5000);
    expect(await saves(s)).toHaveLength(1);
    await s.close();
  });

  test("a secret goes only when its field is left, never while typed; an empty field sends null", async () => {
    const s = await openSettings({}, "Paskyra", true);
    const id = s.page.getByRole("textbox", { name: "Client ID" });
    const secret = s.page.getByLabel("Client Secret");
    // An autosave that runs while the secret is being typed leaves it out and the field as it is.
    await id.fill("kitas.apps.googleusercontent.com");
    await secret.click();
    await secret.pressSequentially("GOCSPX-pus");
    await s.page.clock.runFor(1000);
    await expect.poll(() => saves(s)).toHaveLength(1);
    expect((await saves(s))[0]).toMatchObject({ google_client_id: "kitas.apps.googleusercontent.com", google_client_secret: null });
    expect(await secret.inputValue()).toBe("GOCSPX-pus");
    await s.page.clock.runFor(5000);
    expect(await saves(s)).toHaveLength(1);
    // Leaving the field sends it at once, then empties it.
    await secret.pressSequentially("lis");
    await id.click();
    await expect.poll(() => saves(s)).toHaveLength(2);
    expect((await saves(s))[1]).toMatchObject({ google_client_secret: "GOCSPX-puslis" });
    await expect.poll(() => secret.inputValue()).toBe("");
    await expect.poll(() => secret.getAttribute("placeholder")).toBe("palik tuščią, jei nekeiti");
    // Leaving it empty saves nothing; the next save sends null for it.
    await secret.click();
    await id.click();
    await s.page.clock.runFor(2000);
    expect(await saves(s)).toHaveLength(2);
    await id.press("x");
    await s.page.clock.runFor(900);
    await expect.poll(() => saves(s)).toHaveLength(3);
    expect((await saves(s))[2].google_client_secret).toBeNull();
    await s.close();
  });

  test("removing a mailbox takes two presses within 4 s; main has none", async () => {
    const s = await openSettings({}, "Paskyra", true);
    const group = s.page.getByRole("region", { name: "Pašto dėžutės" });
    await expect.poll(() => group.getByRole("button", { name: "Pašalinti" }).count()).toBe(1);
    await group.getByRole("button", { name: "Pašalinti" }).click();
    await group.getByRole("button", { name: "Tikrai pašalinti?" }).waitFor();
    await s.page.clock.runFor(4000);
    await group.getByRole("button", { name: "Pašalinti" }).waitFor();
    expect(await s.calls("remove_account")).toEqual([]);
    await group.getByRole("button", { name: "Pašalinti" }).click();
    await s.page.clock.runFor(3900);
    await group.getByRole("button", { name: "Tikrai pašalinti?" }).click();
    await expect.poll(() => s.calls("remove_account").then((c) => c.map((x) => x.args.id))).toEqual(["imap-1"]);
    // The signed-in main mailbox offers signing out instead.
    await group.getByRole("button", { name: "Atsijungti" }).waitFor();
    await s.close();
  });

  test("Escape in a field stays; outside closes; a failed save keeps the screen and the edits", async () => {
    const s = await openSettings({ overrides: { save_settings: { reject: "Nepavyko įrašyti: diskas pilnas" } } }, "Rašymas");
    const name = s.page.getByRole("textbox", { name: "Vardas" });
    await name.fill("Rūta");
    await name.press("Escape");
    await s.page.clock.runFor(900);
    await s.page.getByRole("button", { name: "Bandyti vėl" }).waitFor();
    await s.page.getByText("Nepavyko įrašyti: diskas pilnas").first().waitFor();
    expect(await heading(s).isVisible()).toBe(true);
    await s.page.getByRole("button", { name: "Atgal į paštą" }).click();
    await s.page.getByText("Nepavyko išsaugoti nustatymų – pakeitimai liko ekrane").waitFor();
    expect(await heading(s).isVisible()).toBe(true);
    expect(await name.inputValue()).toBe("Rūta");
    expect((await saves(s)).length).toBeGreaterThanOrEqual(2);
    // Once the core takes it, "Bandyti vėl" saves and Escape outside the fields closes the screen.
    await s.override("save_settings", null);
    await s.page.getByRole("button", { name: "Bandyti vėl" }).click();
    await s.page.getByText("Pakeitimai išsaugomi automatiškai").waitFor();
    expect((await saves(s)).at(-1)).toMatchObject({ user_name: "Rūta" });
    await s.page.locator("body").press("Escape");
    await expect.poll(() => heading(s).count()).toBe(0);
    await s.close();
  });

  test("AI: api → openai sets gpt-5-mini; each button saves first; custom without address shows the core's message", async () => {
    const s = await openSettings({}, "AI");
    // The stored model, not in the list, is still offered.
    await s.page.locator('button[aria-label="Modelis"]').getByText("claude-sonnet").waitFor();
    await s.page.getByRole("combobox", { name: "AI modelis" }).click();
    await s.page.getByRole("option", { name: "ChatGPT – OpenAI API raktas" }).click();
    const model = s.page.locator('input[aria-label="Modelis"]');
    await expect.poll(() => model.inputValue()).toBe("gpt-5-mini");
    expect(await s.page.locator('button[aria-label="Modelis"]').count()).toBe(0);
    await s.page.clock.runFor(900);
    await expect.poll(() => saves(s)).toHaveLength(1);
    expect((await saves(s))[0]).toMatchObject({ ai_provider: "openai", model: "gpt-5-mini" });

    const key = s.page.getByLabel("OpenAI API raktas", { exact: true });
    await key.fill("sk-naujas");
    await s.page.getByRole("button", { name: "Gauti modelių sąrašą" }).click();
    await s.page.getByText("Rasta modelių: 2").waitFor();
    await s.page.getByRole("button", { name: "Patikrinti" }).click();
    await s.page.getByText("✓ AI atsakė: Veikia.").waitFor();
    await s.page.getByRole("button", { name: "Išmokti iš išsiųstų laiškų" }).click();
    await s.page.getByText("✓ Stilius išmoktas ir išsaugotas – gali pataisyti tekstą").waitFor();
    await expect.poll(() => s.page.getByRole("textbox", { name: "Stiliaus aprašymas" }).inputValue()).toBe("Rašai trumpai ir mandagiai.");
    const order = (await s.calls())
      .map((c) => c.name)
      .filter((n) => ["save_settings", "ai_models", "test_ai", "learn_style"].includes(n));
    expect(order.slice(1)).toEqual(["save_settings", "save_settings", "ai_models", "save_settings", "test_ai", "save_settings", "learn_style"]);
    // The first save after the key field was left carries the key.
    expect((await saves(s))[1]).toMatchObject({ openai_key: "sk-naujas" });
    await s.page.getByText("Pakeitimai išsaugomi automatiškai").waitFor();

    await s.page.getByRole("combobox", { name: "AI modelis" }).click();
    await s.page.getByRole("option", { name: /^Kitas/ }).click();
    await expect.poll(() => model.inputValue()).toBe("");
    await s.page.getByRole("button", { name: "Gauti modelių sąrašą" }).click();
    await s.page.getByText("✗ Įvesk modelio adresą").waitFor();
    await s.page.getByRole("button", { name: "Ollama (šiame kompiuteryje)" }).click();
    await expect.poll(() => s.page.getByRole("textbox", { name: "Modelio adresas" }).inputValue()).toBe("http://localhost:11434/v1");
    await s.close();
  });

  test("usage panel: tiles, table and a bar per day; no chart for today", async () => {
    const s = await openSettings({}, "AI naudojimas");
    await s.page.getByRole("cell", { name: "Santraukos sąraše" }).waitFor();
    expect(await s.page.getByLabel("AI užklausos").innerText()).toContain("14");
    expect(await s.page.getByLabel("Įvesties žetonai").innerText()).toContain("16,8 k");
    expect(await s.page.getByLabel("Kaina").innerText()).toContain("0,42 $");
    await s.page.getByText("Modeliai: Claude API · claude-sonnet (14)").waitFor();
    expect(await s.page.locator("[data-day]").count()).toBe(30);
    expect(await s.page.locator('[data-day="2026-12-15"]').getAttribute("title")).toBe("2026-12-15: 6 užkl., 9,0 k žet.");
    await s.page.getByRole("tab", { name: "Šiandien" }).click();
    await expect.poll(() => s.calls("ai_usage").then((c) => c.map((x) => x.args.days))).toEqual([30, 1]);
    await s.page.getByRole("cell", { name: "Santraukos sąraše" }).waitFor();
    expect(await s.page.getByTestId("usage-chart").count()).toBe(0);
    await s.override("ai_usage", { reject: "DB klaida" });
    await s.page.getByRole("tab", { name: "7 d." }).click();
    await s.page.getByText("DB klaida").waitFor();
    await s.close();
  });

  test("about: clearing the cache, storage figures; calendar row opens only a console link", async () => {
    const calendar = { state: "api", email: "", message: "Enable it at https://console.cloud.google.com.evil.lt/x first" };
    const s = await openSettings({ data: { calendar } as FixtureSessionOptions["data"] }, "Apie");
    await s.page.getByText("8 laiškai").first().waitFor();
    await s.page.getByText("120 MB").waitFor();
    await s.page.getByText("failas", { exact: true }).waitFor();
    await s.page.getByRole("button", { name: "Išvalyti talpyklą" }).click();
    await s.page.getByText("✓ Išvalyta – laiškai atsisiųs per kelias sekundes").waitFor();
    await expect.poll(() => s.calls("storage_info").then((c) => c.length)).toBe(2);
    await s.page.getByRole("navigation").getByRole("button", { name: "Bendrieji" }).click();
    await s.page.getByText("Google Cloud projekte neįjungtas Google Calendar API").waitFor();
    expect(await s.page.getByRole("button", { name: "Įjungti" }).count()).toBe(0);
    const reads = (await s.calls("calendar_status")).length;
    await s.page.getByRole("button", { name: "Tikrinti" }).click();
    await expect.poll(() => s.calls("calendar_status").then((c) => c.length)).toBe(reads + 1);
    expect(await s.calls("open_link")).toEqual([]);
    await s.close();
  });

  test("every section, light and dark", async () => {
    mkdirSync(artifacts, { recursive: true });
    for (const scheme of ["light", "dark"] as const) {
      const s = await openSettings({ colorScheme: scheme, data: { prefs: { theme: scheme } } as FixtureSessionOptions["data"] });
      for (const name of ["Paskyra", "Bendrieji", "Išvaizda", "Rašymas", "Šablonai", "AI", "AI naudojimas", "Trumpiniai", "Apie"]) {
        await s.page.getByRole("navigation").getByRole("button", { name, exact: true }).click();
        await s.page.getByRole("heading", { level: 2, name }).waitFor();
        await s.page.screenshot({ path: join(artifacts, `${name.replace(/\s+/g, "-")}-${scheme}.png`) });
      }
      expect(s.errors).toEqual([]);
      await s.close();
    }
  });
});

