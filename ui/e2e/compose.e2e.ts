import { afterAll, describe, expect, test } from "vitest";
import { defaultFixtures } from "./fixture-core/data";
import { closeShared, openFixturePage, FIXTURE_NOW, type FixtureSession } from "./fixture-core/session";
import { editorOf, openCompose, pageErrors, serverDrafts } from "./compose-helpers";

afterAll(closeShared);

// The body as the view keeps it (its local copy).
const storedBody = (s: FixtureSession) =>
  s.page.evaluate(() => (JSON.parse(localStorage.getItem("draft:new") ?? "{}") as { body?: string }).body);

async function start(options: Parameters<typeof openFixturePage>[0] = {}): Promise<FixtureSession> {
  const s = await openFixturePage(options);
  await openCompose(s.page);
  return s;
}

async function write(s: FixtureSession, to: string, body: string) {
  await s.page.getByRole("combobox", { name: "Kam" }).fill(to);
  await editorOf(s.page).click();
  await s.page.keyboard.type(body);
}

const sendButton = (s: FixtureSession) => s.page.getByTestId("compose-view").getByRole("button", { name: /^(Siųsti|Tikrai siųsti\?)$/ });

describe("sending", () => {
  test("asks once more for 4 s; a press after that only asks again", async () => {
    const s = await start();
    await write(s, "ona@pavyzdys.lt", "Labas");
    await sendButton(s).click();
    await expect.poll(() => sendButton(s).textContent()).toBe("Tikrai siųsti?");
    await s.page.clock.runFor(4_100);
    await expect.poll(() => sendButton(s).textContent()).toBe("Siųsti");
    await sendButton(s).click();
    await s.page.clock.runFor(3_000);
    expect(await s.calls("send_email")).toHaveLength(0);
    await sendButton(s).click();
    await expect.poll(async () => (await s.calls("send_email")).length).toBe(1);
    await s.page.getByTestId("compose-view").waitFor({ state: "detached" });
    expect(pageErrors(s.errors)).toEqual([]);
    await s.close();
  });

  test("a blank body cannot be sent or scheduled", async () => {
    const s = await start();
    await write(s, "ona@pavyzdys.lt", "   ");
    expect(await sendButton(s).isDisabled()).toBe(true);
    expect(await s.page.getByRole("button", { name: "Siųsti vėliau" }).isDisabled()).toBe(true);
    await s.close();
  });

  test("send now leaves the saved draft to the send; send later deletes it", async () => {
    for (const later of [false, true]) {
      const s = await start({ overrides: { save_draft: { result: "g-1" } } });
      await write(s, "ona@pavyzdys.lt", "Labas, Ona");
      await s.page.clock.runFor(4_000);
      await expect.poll(async () => (await s.calls("save_draft")).length).toBe(1);
      await s.page.getByText("Juodraštis išsaugotas").waitFor();
      if (later) {
        await s.page.getByRole("button", { name: "Siųsti vėliau" }).click();
        await s.page.getByRole("button", { name: /^Rytoj 8:00/ }).click();
        await expect.poll(async () => (await s.calls("delete_draft")).map((c) => c.args.draftId)).toEqual(["g-1"]);
        const [call] = await s.calls("schedule_send");
        const input = call.args.input as Record<string, unknown>;
        expect(input.draft_id).toBeNull();
        expect(call.args.runAt).toBe(await s.page.evaluate(() => new Date(2026, 11, 17, 8, 0, 0, 0).getTime()));
        expect(FIXTURE_NOW).toBeLessThan(call.args.runAt as number);
      } else {
        await sendButton(s).click();
        await sendButton(s).click();
        await expect.poll(async () => (await s.calls("send_email")).length).toBe(1);
        const [call] = await s.calls("send_email");
        expect((call.args.input as Record<string, unknown>).draft_id).toBe("g-1");
        expect(await s.calls("delete_draft")).toEqual([]);
      }
      expect(await s.page.evaluate(() => [localStorage.getItem("draft:new"), localStorage.getItem("draft:new:meta")])).toEqual([null, null]);
      await s.close();
    }
  });

  test("the outgoing record: signature, files chosen once each, the reply of a draft", async () => {
    const s = await start({ data: { settings: { ...defaultFixtures().settings, sig_default: "Darbo" } } });
    await s.answerDialog(["/home/aiste/sutartis.pdf", "/home/aiste/sąmata.xlsx"]);
    await s.page.getByRole("button", { name: "Pridėti failą" }).click();
    await s.answerDialog("/home/aiste/sutartis.pdf");
    await s.page.getByRole("button", { name: "Pridėti failą" }).click();
    await expect.poll(() => s.page.getByTestId("attachments").innerText()).toMatch(/sutartis\.pdf\s+sąmata\.xlsx/);
    await write(s, "ona@pavyzdys.lt", "Sutartis prisegta");
    await s.page.getByRole("textbox", { name: "Tema" }).fill("Sutartis");
    await sendButton(s).click();
    await sendButton(s).click();
    await expect.poll(async () => (await s.calls("send_email")).length).toBe(1);
    const input = (await s.calls("send_email"))[0].args.input as Record<string, unknown>;
    expect(input).toMatchObject({
      to: "ona@pavyzdys.lt",
      cc: "",
      subject: "Sutartis",
      body: "Sutartis prisegta",
      thread_id: null,
      reply_to_message_id: null,
      attachments: ["/home/aiste/sutartis.pdf", "/home/aiste/sąmata.xlsx"],
      forward_from: null,
      signature_html: "<p>Pagarbiai,<br>Aistė</p>",
      inline_images: [],
    });
    expect(Object.keys(input)).toEqual(["to", "cc", "subject", "body", "thread_id", "reply_to_message_id", "attachments", "forward_from", "signature_html", "draft_id", "inline_images"]);
    await s.close();
  });
});

describe("local copy", () => {
  test("the fields and files survive a reload; emptied fields do not come back", async () => {
    const s = await start();
    await s.answerDialog("/home/aiste/a.pdf");
    await s.page.getByRole("button", { name: "Pridėti failą" }).click();
    await write(s, "ona@pavyzdys.lt", "Pirma eilutė\nAntra");
    await s.page.getByRole("textbox", { name: "Tema" }).fill("Tema");
    await s.page.reload();
    await openCompose(s.page);
    expect(await s.page.getByRole("combobox", { name: "Kam" }).inputValue()).toBe("ona@pavyzdys.lt");
    expect(await s.page.getByRole("textbox", { name: "Tema" }).inputValue()).toBe("Tema");
    expect(await storedBody(s)).toBe("Pirma eilutė\nAntra");
    expect(await editorOf(s.page).innerText()).toBe("Pirma eilutė\nAntra");
    expect(await s.page.getByTestId("attachments").innerText()).toContain("a.pdf");
    expect(await s.page.getByRole("heading", { name: "Tema" }).count()).toBe(1);

    // Everything removed again: the copy goes, so nothing returns.
    await s.page.getByRole("button", { name: "Pašalinti" }).click();
    await s.page.getByRole("combobox", { name: "Kam" }).fill("");
    await s.page.getByRole("textbox", { name: "Tema" }).fill("");
    await editorOf(s.page).click();
    await s.page.keyboard.press("ControlOrMeta+a");
    await s.page.keyboard.press("Delete");
    await expect.poll(() => s.page.evaluate(() => localStorage.getItem("draft:new"))).toBeNull();
    await s.page.getByRole("button", { name: "Uždaryti (juodraštis lieka)" }).click();
    await openCompose(s.page);
    expect(await s.page.getByRole("heading", { name: "Naujas laiškas" }).count()).toBe(1);
    expect(await editorOf(s.page).innerText()).toBe("");
    await s.close();
  });

  test("discard removes the copy and the server draft", async () => {
    const s = await start({ overrides: { save_draft: { result: "g-7" } } });
    await write(s, "ona@pavyzdys.lt", "Nereikės");
    await s.page.clock.runFor(4_000);
    await s.page.getByText("Juodraštis išsaugotas").waitFor();
    await s.page.getByRole("button", { name: "Išmesti" }).click();
    await s.page.getByTestId("compose-view").waitFor({ state: "detached" });
    expect((await s.calls("delete_draft")).map((c) => c.args.draftId)).toEqual(["g-7"]);
    expect(await s.page.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith("draft:")))).toEqual([]);
    await s.close();
  });
});

// Each row: what the user does while the first save_draft is still on its
// way, and the server drafts that must be left.
describe("autosave while a save is on its way", () => {
  const rows: { name: string; act(s: FixtureSession): Promise<void>; answers: string[]; left: string[]; check(s: FixtureSession): Promise<void> }[] = [
    {
      name: "sending waits for the save and sends with its draft",
      act: async (s) => {
        await sendButton(s).click();
        await sendButton(s).click();
      },
      answers: ["d1"],
      left: [],
      check: async (s) => {
        await expect.poll(async () => (await s.calls("send_email")).length).toBe(1);
        expect(((await s.calls("send_email"))[0].args.input as Record<string, unknown>).draft_id).toBe("d1");
      },
    },
    {
      name: "scheduling waits for the save and deletes its draft",
      act: async (s) => {
        await s.page.getByRole("button", { name: "Siųsti vėliau" }).click();
        await s.page.getByRole("button", { name: /^Po 1 val\./ }).click();
      },
      answers: ["d1"],
      left: [],
      check: async (s) => {
        await expect.poll(async () => (await s.calls("delete_draft")).length).toBe(1);
        expect(await s.calls("schedule_send")).toHaveLength(1);
      },
    },
    {
      name: "discarding waits for the save and deletes its draft",
      act: async (s) => {
        await s.page.getByRole("button", { name: "Išmesti" }).click();
      },
      answers: ["d1"],
      left: [],
      check: async (s) => {
        await expect.poll(async () => (await s.calls("delete_draft")).length).toBe(1);
      },
    },
    {
      name: "a second save waits and updates the draft of the first",
      act: async (s) => {
        await s.page.keyboard.type(" dar");
        await s.page.clock.runFor(4_000);
        expect(await s.calls("save_draft")).toHaveLength(1);
      },
      answers: ["d1", "d1"],
      left: ["d1"],
      check: async (s) => {
        const saves = await s.calls("save_draft");
        expect(saves.map((c) => (c.args.input as Record<string, unknown>).draft_id)).toEqual([null, "d1"]);
        expect((saves[1].args.input as Record<string, unknown>).body).toBe("Labas dar");
      },
    },
  ];

  test.each(rows)("$name", async ({ act, answers, left, check }) => {
    const s = await start({ overrides: { save_draft: { hold: true } } });
    await write(s, "ona@pavyzdys.lt", "Labas");
    await s.page.clock.runFor(4_000);
    await expect.poll(() => s.held("save_draft")).toBe(1);
    await act(s);
    for (const id of answers) {
      await expect.poll(() => s.held("save_draft")).toBe(1);
      await s.release("save_draft", { result: id }, 1);
    }
    await check(s);
    await s.page.clock.runFor(10_000);
    expect(await s.held("save_draft")).toBe(0);
    expect(serverDrafts(await s.calls(), answers.filter((_, i) => i === 0))).toEqual(left);
    await s.close();
  });
});

describe("recipients", () => {
  test("proposals by keyboard and mouse, one address book read for both fields", async () => {
    const s = await start();
    const to = s.page.getByRole("combobox", { name: "Kam" });
    await to.pressSequentially("sarunas");
    const list = s.page.getByRole("listbox", { name: "Adresų pasiūlymai" });
    // Each row: the avatar's letter, the name or the address, the address under a name.
    const rows = async () => (await list.getByRole("option").allInnerTexts()).map((t) => t.split("\n").slice(1).join("\n"));
    expect(await rows()).toEqual(["Šarūnas Jonaitis\nsarunas@pavyzdys.lt"]);
    await to.press("Enter");
    expect(await to.inputValue()).toBe("Šarūnas Jonaitis <sarunas@pavyzdys.lt>, ");
    // Already given: not proposed again; the others are, and the keys wrap.
    await to.pressSequentially("a");
    expect(await rows()).toEqual(["Rūta Kazlauskienė\nruta@imone.lt", "jonas@pavyzdys.lt"]);
    await to.press("ArrowUp");
    await to.press("Tab");
    expect(await to.inputValue()).toBe("Šarūnas Jonaitis <sarunas@pavyzdys.lt>, jonas@pavyzdys.lt, ");
    await to.pressSequentially("ru");
    await to.press("Escape");
    expect(await list.count()).toBe(0);
    await s.page.getByTestId("compose-view").waitFor();
    const cc = s.page.getByRole("combobox", { name: "Cc" });
    await cc.pressSequentially("kaz");
    await list.getByRole("option").first().click();
    expect(await cc.inputValue()).toBe("Rūta Kazlauskienė <ruta@imone.lt>, ");
    await expect.poll(() => cc.evaluate((e) => e === document.activeElement)).toBe(true);
    expect(await s.calls("list_contacts")).toHaveLength(1);
    await s.close();
  });
});

describe("composing", () => {
  test("templates go in after a blank line; the signature shows sanitised and contained", async () => {
    const settings = {
      ...defaultFixtures().settings,
      signatures: [{ name: "Darbo", body: '<b>Aistė</b><img src=x onerror="window.__hit=1"><script>window.__hit=2</script><div id="cover" style="position:fixed;inset:0;background:red">x</div>' }],
    };
    const s = await start({ data: { settings } });
    await editorOf(s.page).click();
    await s.page.keyboard.type("Labas  ");
    await s.page.getByRole("button", { name: "Įterpti", exact: true }).click();
    await s.page.getByRole("menuitem", { name: "Padėka" }).click();
    await expect.poll(() => storedBody(s)).toBe("Labas\n\nAčiū už laišką!");
    const preview = s.page.getByTestId("signature-preview");
    expect(await preview.innerHTML()).not.toContain("script");
    expect(await s.page.evaluate(() => (window as unknown as { __hit?: number }).__hit)).toBeUndefined();
    const box = (await preview.boundingBox())!;
    const cover = (await s.page.locator("#cover").boundingBox())!;
    expect(cover.y).toBeGreaterThanOrEqual(box.y);
    expect(cover.y + cover.height).toBeLessThanOrEqual(box.y + box.height + 0.5);
    // The toolbar above stays reachable.
    await s.page.getByRole("button", { name: "Uždaryti (juodraštis lieka)" }).click();
    await s.close();
  });

  test("the AI fills an empty subject, keeps a typed one, and works above the quoted history", async () => {
    const s = await openFixturePage({ overrides: { compose_draft: { result: { subject: "Pasiūlymas", body: "Naujas tekstas\n" } } } });
    await openCompose(s.page);
    await s.page.getByRole("textbox", { name: "AI nurodymas" }).fill("pasiūlyk susitikimą");
    await s.page.getByRole("button", { name: "Parašyk" }).click();
    await expect.poll(() => s.page.getByRole("textbox", { name: "Tema" }).inputValue()).toBe("Pasiūlymas");
    expect(await storedBody(s)).toBe("Naujas tekstas\n");
    await s.page.getByRole("textbox", { name: "Tema" }).fill("Mano tema");
    await s.page.getByRole("button", { name: "Pakeisk" }).click();
    await expect.poll(async () => (await s.calls("compose_draft")).length).toBe(2);
    expect(await s.page.getByRole("textbox", { name: "Tema" }).inputValue()).toBe("Mano tema");
    await s.page.getByRole("button", { name: "Atšaukti" }).click();
    await expect.poll(() => storedBody(s)).toBe("Naujas tekstas\n");

    // The toast hands the focus back when it has gone.
    await s.page.clock.runFor(2_000);
    await s.page.getByText("AI pakeitė tekstą").waitFor({ state: "detached" });
    await editorOf(s.page).click();
    await s.page.keyboard.press("ControlOrMeta+a");
    await s.page.keyboard.type("Mano juodraštis\n\n> Sena eilutė\n> Kita sena");
    await s.page.getByRole("textbox", { name: "AI nurodymas" }).fill("");
    await s.page.getByRole("button", { name: "Patobulink" }).click();
    await expect.poll(async () => (await s.calls("compose_draft")).length).toBe(3);
    expect((await s.calls("compose_draft"))[2].args).toMatchObject({ instruction: "", current: "Mano juodraštis" });
    await expect.poll(() => storedBody(s)).toBe("Naujas tekstas\n\n> Sena eilutė\n> Kita sena");
    await s.close();
  });
});
