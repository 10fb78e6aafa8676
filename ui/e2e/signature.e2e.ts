// The signature list and editor over the fixture core.
import { afterAll, describe, expect, test } from "vitest";
import { pasteImages } from "./compose-helpers";
import { defaultFixtures } from "./fixture-core/data";
import { closeShared, openFixturePage, type FixtureSession, type FixtureSessionOptions } from "./fixture-core/session";

afterAll(closeShared);

const AREA = '[aria-label="Parašo redaktorius"]';
const PIXEL = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

async function openWriting(options: FixtureSessionOptions = {}): Promise<FixtureSession> {
  const s = await openFixturePage(options);
  s.page.setDefaultTimeout(8000);
  await s.page.getByRole("button", { name: /Gautieji/ }).waitFor();
  await s.page.locator("body").press("Control+,");
  await s.page.getByRole("navigation").getByRole("button", { name: "Rašymas", exact: true }).click();
  await s.page.locator(AREA).waitFor();
  return s;
}

const withSignatures = (signatures: { name: string; body: string }[], sig_default = "Darbo"): FixtureSessionOptions => ({
  data: { settings: { ...defaultFixtures().settings, signatures, sig_default } },
});

const areaHtml = (s: FixtureSession) => s.page.$eval(AREA, (el) => el.innerHTML);
const saves = async (s: FixtureSession) => (await s.calls("save_settings")).map((c) => c.args.input as { signatures: { name: string; body: string }[]; sig_default: string });

async function pasteHtml(s: FixtureSession, html: string, text = "") {
  await s.page.locator(AREA).click();
  await s.page.$eval(
    AREA,
    (el, [h, t]) => {
      const dt = new DataTransfer();
      dt.setData("text/html", h);
      if (t) dt.setData("text/plain", t);
      el.dispatchEvent(new ClipboardEvent("paste", { clipboardData: dt, bubbles: true, cancelable: true }));
    },
    [html, text] as const,
  );
}

describe("signature editor", { timeout: 90_000 }, () => {
  test("a remote picture is inlined before the save, and the editor shows the inlined one", async () => {
    const remote = '<p>Aistė<img src="https://img.pavyzdys.lt/logo.png"></p>';
    const s = await openWriting({
      ...withSignatures([{ name: "Darbo", body: remote }]),
      overrides: { inline_signature_images: { result: `<p>Aistė<img src="${PIXEL}"></p>` } },
    });
    await s.page.getByRole("textbox", { name: "Parašo pavadinimas" }).fill("Darbo2");
    await expect.poll(() => saves(s), { timeout: 5000 }).toHaveLength(1);
    const names = (await s.calls()).map((c) => c.name).filter((n) => n === "inline_signature_images" || n === "save_settings");
    expect(names).toEqual(["inline_signature_images", "save_settings"]);
    expect((await s.calls("inline_signature_images"))[0].args.html).toBe(remote);
    const [input] = await saves(s);
    expect(input.signatures).toEqual([{ name: "Darbo2", body: `<p>Aistė<img src="${PIXEL}"></p>` }]);
    // Renaming the default moved the default along.
    expect(input.sig_default).toBe("Darbo2");
    await expect.poll(() => areaHtml(s)).toContain(PIXEL);
    await s.close();
  });

  test("an Office paste comes out clean and leaves the window's look alone", async () => {
    const s = await openWriting();
    const before = await s.page.evaluate(() => ({ sheets: document.styleSheets.length, h1: getComputedStyle(document.querySelector("h1")!).color }));
    await s.page.$eval(AREA, (el) => (el.innerHTML = ""));
    const office = `<html xmlns:o="urn:schemas-microsoft-com:office:office"><head><meta charset="utf-8"><title>x</title>
      <style><!-- p.MsoNormal { font-family: "Times New Roman", serif; color: navy; margin: 0 } .sig b { font-size: 14px }
      h1 { color: rgb(255, 0, 0) !important } div:bogus(( { color: red } --></style></head>
      <body style="font-family: &quot;Calibri&quot;"><!--[if gte mso 9]><xml>o</xml><![endif]--><p class="MsoNormal" style="color: green">Aistė<o:p></o:p></p>
      <p class="sig"><b>UAB Tarnbell</b><!-- komentaras --></p><link rel="stylesheet" href="https://x.lt/a.css"></body></html>`;
    await pasteHtml(s, office);
    await expect.poll(() => areaHtml(s)).toContain("UAB Tarnbell");
    const html = await areaHtml(s);
    expect(html).not.toMatch(/Times|<!--|o:p|<style|<link|<meta|<title/i);
    expect(html).toContain(`<div style="font-family: 'Calibri'">`);
    // The sheet's declarations come first, so the element's own style wins.
    expect(html).toContain('style="color: navy; margin: 0px; color: green"');
    expect(html).toContain('<b style="font-size: 14px;">UAB Tarnbell</b>');
    const after = await s.page.evaluate(() => ({ sheets: document.styleSheets.length, h1: getComputedStyle(document.querySelector("h1")!).color }));
    expect(after).toEqual(before);
    await s.close();
  });

  test("a picture pasted alone becomes a data-URL picture; the size bar sets and limits its width", async () => {
    const s = await openWriting();
    await s.page.locator(AREA).click();
    await pasteImages(s.page, AREA, [{ name: "logo.png", type: "image/png", width: 320, height: 80 }]);
    const img = s.page.locator(`${AREA} img`);
    await expect.poll(() => img.getAttribute("src")).toMatch(/^data:image\/png;base64,/);
    await img.click();
    await s.page.getByRole("button", { name: "Didelis" }).click();
    await expect.poll(() => img.evaluate((el) => [el.getAttribute("width"), (el as HTMLElement).style.width, el.hasAttribute("height")])).toEqual(["150", "150px", false]);
    await s.page.getByRole("slider", { name: "Paveikslėlio plotis" }).fill("3");
    await expect.poll(() => img.getAttribute("width")).toBe("16");
    await s.page.getByRole("button", { name: "Baigti" }).click();
    await expect.poll(() => img.getAttribute("class")).toBe("");
    await expect.poll(async () => (await saves(s)).at(-1)?.signatures[0].body ?? "", { timeout: 5000 }).toMatch(/<img src="data:image\/png;base64,[^"]+" width="16" style="width: 16px; height: auto; max-width: none;">/);
    expect((await saves(s)).at(-1)!.signatures[0].body).not.toContain("selected");
    await s.close();
  });

  test("list: new, import with a taken name, default on delete; an empty editor reports nothing", async () => {
    const s = await openWriting(withSignatures([{ name: "TARNBELL", body: "<p>Senas</p>" }], ""));
    await s.page.getByRole("button", { name: "Iš Gmail" }).click();
    await s.page.getByText("✓ Importuota").waitFor();
    await expect.poll(() => s.page.getByRole("textbox", { name: "Parašo pavadinimas" }).inputValue()).toBe("TARNBELL 2");
    expect(await s.page.getByRole("checkbox").isChecked()).toBe(true);
    await s.page.getByRole("button", { name: "Naujas parašas" }).click();
    await expect.poll(() => s.page.getByRole("textbox", { name: "Parašo pavadinimas" }).inputValue()).toBe("Parašas 3");
    await s.page.locator(AREA).click();
    await s.page.keyboard.type("x");
    await s.page.keyboard.press("Backspace");
    await s.page.getByRole("button", { name: "TARNBELL 2" }).click();
    await s.page.getByRole("button", { name: "Ištrinti parašą" }).click();
    await expect.poll(async () => (await saves(s)).at(-1), { timeout: 5000 }).toEqual(expect.objectContaining({ sig_default: "" }));
    expect((await saves(s)).at(-1)!.signatures).toEqual([
      { name: "TARNBELL", body: "<p>Senas</p>" },
      { name: "Parašas 3", body: "" },
    ]);
    await s.close();
  });
});
