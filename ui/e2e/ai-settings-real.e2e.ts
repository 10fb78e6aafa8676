// The AI section over the real core and the fake AI providers: the model
// list and the connection test through OpenAI's interface, and the usage
// panel counting the test.
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { startFakeAi, startSession, type FakeAi, type Session } from "./harness";

const hasBuild = Boolean(process.env.TB_BUILD);

describe.skipIf(!hasBuild)("AI settings over the real core", { timeout: 120_000 }, () => {
  let ai: FakeAi;
  let s: Session;

  beforeAll(async () => {
    ai = await startFakeAi([{ route: "chat", text: "Veikia iš bandomojo serverio." }]);
    s = await startSession({ endpoints: ai.endpoints });
    s.page.setDefaultTimeout(20_000);
  });

  afterAll(async () => {
    await s?.close();
    await ai?.close();
  });

  test("provider OpenAI: key, model list, test, and the test in the usage figures", async () => {
    // A fresh data folder opens the settings by itself.
    await s.page.getByRole("heading", { name: "Nustatymai" }).waitFor();
    await s.page.getByRole("navigation").getByRole("button", { name: "AI", exact: true }).click();
    await s.page.getByRole("combobox", { name: "AI modelis" }).click();
    await s.page.getByRole("option", { name: "ChatGPT – OpenAI API raktas" }).click();
    await expect.poll(() => s.page.locator('input[aria-label="Modelis"]').inputValue()).toBe("gpt-5-mini");
    await s.page.getByLabel("OpenAI API raktas", { exact: true }).fill("sk-bandymas");
    await s.page.getByRole("button", { name: "Gauti modelių sąrašą" }).click();
    await s.page.getByText("Rasta modelių: 2").waitFor();
    await expect.poll(() => s.page.getByLabel("OpenAI API raktas", { exact: true }).getAttribute("placeholder")).toBe("palik tuščią, jei nekeiti");
    await s.page.getByRole("button", { name: "Patikrinti" }).click();
    await s.page.getByText("✓ AI atsakė: Veikia iš bandomojo serverio.").waitFor();
    await s.page.getByRole("navigation").getByRole("button", { name: "AI naudojimas", exact: true }).click();
    await s.page.getByRole("cell", { name: "Patikrinimai" }).waitFor();
    await s.page.getByText("AI veikia per OpenAI API – kaina skaičiuojama apytiksliai pagal sunaudotus žetonus.").waitFor();
  });
});
