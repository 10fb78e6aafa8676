import { afterAll, describe, expect, test } from "vitest";
import { closeShared, openFixturePage, type FixtureSession } from "./fixture-core/session";
import { editorOf, openCompose, pasteImages } from "./compose-helpers";

afterAll(closeShared);

const BODY = '[data-testid="compose-view"] [role="textbox"]';
const storedBody = (s: FixtureSession) =>
  s.page.evaluate(() => (JSON.parse(localStorage.getItem("draft:new") ?? "{}") as { body?: string }).body ?? "");

async function start(prefs: Record<string, unknown> = {}) {
  const s = await openFixturePage({ data: { prefs } });
  await openCompose(s.page);
  await editorOf(s.page).click();
  return s;
}

describe("emoticons", () => {
  test("typed ones become emoji; Backspace right after gives the text back", async () => {
    const s = await start();
    const k = s.page.keyboard;
    await k.type(":) ");
    await expect.poll(() => storedBody(s)).toBe("🙂 ");
    await k.type("x");
    expect(await storedBody(s)).toBe("🙂 x");
    await k.type(" <3.");
    await expect.poll(() => storedBody(s)).toBe("🙂 x \u2764\uFE0F.");
    await k.press("Backspace");
    await expect.poll(() => storedBody(s)).toBe("🙂 x <3.");
    await k.type("y");
    expect(await storedBody(s)).toBe("🙂 x <3.y");
    // Only whole words, and not after another key.
    await k.type(" a:) ;)");
    await k.press("ArrowLeft");
    await k.press("ArrowRight");
    await k.press("Enter");
    await expect.poll(() => storedBody(s)).toBe("🙂 x <3.y a:) 😉\n");
    await k.type("XD!");
    await expect.poll(() => storedBody(s)).toBe("🙂 x <3.y a:) 😉\n😆!");
    await k.press("ArrowLeft");
    await k.press("End");
    await k.press("Backspace");
    expect(await storedBody(s)).toBe("🙂 x <3.y a:) 😉\n😆");
    await s.close();
  });

  test("nothing is replaced with the setting off, also not on Enter", async () => {
    const s = await start({ emojiAuto: false });
    await s.page.keyboard.type(":) ok :P");
    await s.page.keyboard.press("Enter");
    await expect.poll(() => storedBody(s)).toBe(":) ok :P\n");
    await s.close();
  });
});

describe("text and lines", () => {
  test("Enter makes line breaks, a trailing empty line stays, pasted text loses its formatting", async () => {
    const s = await start();
    await s.page.keyboard.type("a");
    await s.page.keyboard.press("Enter");
    await s.page.keyboard.press("Enter");
    await expect.poll(() => storedBody(s)).toBe("a\n\n");
    await s.page.$eval(BODY, (el) => {
      const dt = new DataTransfer();
      dt.setData("text/html", "<b>riebus</b>");
      dt.setData("text/plain", "riebus\ntekstas");
      el.dispatchEvent(new ClipboardEvent("paste", { clipboardData: dt, bubbles: true, cancelable: true }));
    });
    await expect.poll(() => storedBody(s)).toBe("a\n\nriebus\ntekstas");
    expect(await s.page.locator(`${BODY} b`).count()).toBe(0);
    await s.page.reload();
    await openCompose(s.page);
    expect(await storedBody(s)).toBe("a\n\nriebus\ntekstas");
    expect(await s.page.locator(`${BODY} br`).count()).toBe(3);
    await s.close();
  });
});

describe("pictures", () => {
  test("two clipboard images get Lithuanian names, numbered", async () => {
    const s = await start();
    await pasteImages(s.page, BODY, [
      { name: "image.png", type: "image/png", width: 40, height: 30 },
      { name: "image.png", type: "image/png", width: 50, height: 30 },
    ]);
    await expect.poll(() => s.page.locator(`${BODY} img`).evaluateAll((els) => els.map((e) => e.getAttribute("alt")))).toEqual([
      "paveikslelis.png",
      "paveikslelis 2.png",
    ]);
    expect(await storedBody(s)).toBe("[📷 paveikslelis.png]\n[📷 paveikslelis 2.png]\n");
    await s.close();
  });

  test("a 1,200 px picture shows at 480 px, takes the chosen size, and a PNG goes out as a 960 px PNG", async () => {
    const s = await start();
    await s.page.getByRole("combobox", { name: "Kam" }).fill("ona@pavyzdys.lt");
    await editorOf(s.page).click();
    await s.page.keyboard.type("Nuotrauka:");
    await s.page.keyboard.press("Enter");
    await pasteImages(s.page, BODY, [{ name: "foto.png", type: "image/png", width: 1200, height: 900 }]);
    const img = s.page.locator(`${BODY} img`);
    await expect.poll(() => img.evaluate((e) => (e as HTMLImageElement).getBoundingClientRect().width)).toBe(480);

    await img.click();
    await s.page.getByRole("button", { name: "Didelis" }).click();
    await expect.poll(() => img.getAttribute("width")).toBe("800");
    await s.page.getByRole("button", { name: "Vidutinis" }).click();
    await expect.poll(() => img.getAttribute("width")).toBe("480");
    expect(await s.page.getByRole("button", { name: "Vidutinis" }).getAttribute("aria-pressed")).toBe("true");

    const send = s.page.getByTestId("compose-view").getByRole("button", { name: /^(Siųsti|Tikrai siųsti\?)$/ });
    await send.click();
    await send.click();
    await expect.poll(async () => (await s.calls("send_email")).length).toBe(1);
    const input = (await s.calls("send_email"))[0].args.input as { body: string; inline_images: { token: string; name: string; data_url: string; width: number }[] };
    expect(input.body).toBe("Nuotrauka:\n[📷 foto.png]\n");
    expect(input.inline_images).toHaveLength(1);
    const [sent] = input.inline_images;
    expect(sent).toMatchObject({ token: "[📷 foto.png]", name: "foto.png", width: 480 });
    // A PNG stays a PNG; the size is twice the shown width.
    expect(sent.data_url.startsWith("data:image/png")).toBe(true);
    const size = await s.page.evaluate(async (url) => {
      const i = new Image();
      i.src = url;
      await i.decode();
      return [i.naturalWidth, i.naturalHeight];
    }, sent.data_url);
    expect(size).toEqual([960, 720]);
    await s.close();
  });

  test("a 1,200 px photo goes out as a 960 px JPEG; removed pictures are not sent", async () => {
    const s = await start();
    await s.page.getByRole("combobox", { name: "Kam" }).fill("ona@pavyzdys.lt");
    await editorOf(s.page).click();
    await pasteImages(s.page, BODY, [
      { name: "foto.jpg", type: "image/jpeg", width: 1200, height: 800 },
      { name: "kita.jpg", type: "image/jpeg", width: 100, height: 100 },
    ]);
    await s.page.locator(`${BODY} img[alt="kita.jpg"]`).click();
    await s.page.getByRole("button", { name: "Pašalinti" }).click();
    await expect.poll(() => s.page.locator(`${BODY} img`).count()).toBe(1);
    const send = s.page.getByTestId("compose-view").getByRole("button", { name: /^(Siųsti|Tikrai siųsti\?)$/ });
    await send.click();
    await send.click();
    await expect.poll(async () => (await s.calls("send_email")).length).toBe(1);
    const input = (await s.calls("send_email"))[0].args.input as { inline_images: { name: string; data_url: string }[] };
    expect(input.inline_images.map((i) => i.name)).toEqual(["foto.jpg"]);
    const info = await s.page.evaluate(async (url) => {
      const i = new Image();
      i.src = url;
      await i.decode();
      return [url.slice(0, 15), i.naturalWidth, i.naturalHeight];
    }, input.inline_images[0].data_url);
    expect(info).toEqual(["data:image/jpeg", 960, 640]);
    await s.close();
  });

  test("where the engine gives no picture the window's clipboard is read; the image button uses the window's dialog; natural sizes go out with no width", async () => {
    const s = await start();
    await s.page.getByRole("combobox", { name: "Kam" }).fill("ona@pavyzdys.lt");
    await editorOf(s.page).click();
    const png = await s.page.evaluate(() => {
      const c = document.createElement("canvas");
      c.width = 200;
      c.height = 100;
      c.getContext("2d")!.fillRect(0, 0, 200, 100);
      return c.toDataURL("image/png");
    });
    // A paste with neither files nor text, as WebKitGTK gives a copied picture.
    await s.answerDialog({ name: "image.png", type: "image/png", data_url: png });
    await s.page.$eval(BODY, (el) => el.dispatchEvent(new ClipboardEvent("paste", { clipboardData: new DataTransfer(), bubbles: true, cancelable: true })));
    const imgs = s.page.locator(`${BODY} img`);
    await expect.poll(() => imgs.count()).toBe(1);
    await s.answerDialog([{ name: "nuotrauka.png", type: "image/png", data_url: png }]);
    await s.page.getByRole("button", { name: "Įterpti paveikslėlį (arba tiesiog įklijuok Ctrl+V)" }).click();
    await expect.poll(() => imgs.count()).toBe(2);

    const send = s.page.getByTestId("compose-view").getByRole("button", { name: /^(Siųsti|Tikrai siųsti\?)$/ });
    await send.click();
    await send.click();
    await expect.poll(async () => (await s.calls("send_email")).length).toBe(1);
    const input = (await s.calls("send_email"))[0].args.input as { inline_images: { name: string; data_url: string; width: number | null }[] };
    expect(input.inline_images.map((i) => [i.name, i.width, i.data_url === png])).toEqual([
      ["paveikslelis.png", null, true],
      ["nuotrauka.png", null, true],
    ]);
    await s.close();
  });
});

describe("grammar", () => {
  test("apply and undo, and a text changed after the check asks for a new one", async () => {
    const s = await openFixturePage({ overrides: { check_grammar: { result: "Labas rytas, Ona" } } });
    await openCompose(s.page);
    await editorOf(s.page).click();
    await s.page.keyboard.type("Labas rytsa, Ona");
    await s.page.getByRole("button", { name: "Tikrinti rašybą" }).click();
    const panel = s.page.getByRole("region", { name: "Rašybos pataisymai" });
    await panel.waitFor();
    expect(await panel.innerText()).toContain("1 pakeitimas");
    expect(await s.page.getByTestId("grammar-diff").locator("[data-kind]").evaluateAll((els) => els.map((e) => `${e.getAttribute("data-kind")}:${e.textContent}`))).toEqual([
      "same:Labas ",
      "del:rytsa,",
      "add:rytas,",
      "same: Ona",
    ]);
    await panel.getByRole("button", { name: "Pritaikyti" }).click();
    await expect.poll(() => storedBody(s)).toBe("Labas rytas, Ona");
    await s.page.getByRole("button", { name: "Atšaukti" }).click();
    await expect.poll(() => storedBody(s)).toBe("Labas rytsa, Ona");

    await s.page.getByRole("button", { name: "Tikrinti rašybą" }).click();
    await panel.waitFor();
    await editorOf(s.page).click();
    await s.page.keyboard.press("End");
    await s.page.keyboard.type("!");
    expect(await panel.innerText()).toContain(" · tekstas pakeistas po tikrinimo");
    await panel.getByRole("button", { name: "Tikrinti iš naujo" }).click();
    await expect.poll(async () => (await s.calls("check_grammar")).length).toBe(3);
    await panel.getByRole("button", { name: "Atmesti" }).click();
    await panel.waitFor({ state: "detached" });
    expect(await storedBody(s)).toBe("Labas rytsa, Ona!");
    await s.close();
  });

  test("only the new text is checked; errors in the quoted history are not", async () => {
    const s = await openFixturePage();
    await openCompose(s.page);
    await editorOf(s.page).click();
    await s.page.keyboard.type("Gerai.\n\n> klaidu pilnas senas\n> laiskas");
    await s.page.getByRole("button", { name: "Tikrinti rašybą" }).click();
    await s.page.getByText("Klaidų nerasta").waitFor();
    expect((await s.calls("check_grammar")).map((c) => c.args.text)).toEqual(["Gerai."]);
    await s.close();
  });
});
