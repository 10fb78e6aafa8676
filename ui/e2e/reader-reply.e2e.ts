// The reply box inside the reader, over the fixture core: whom a reply and a
// reply to all go to, forwarding into the compose view, the second press and
// the reply's local copy across a reload.
import { afterAll, describe, expect, test } from "vitest";
import { FIXTURE_NOW, defaultFixtures, message } from "./fixture-core/data";
import { closeShared, openFixturePage, type FixtureSession, type FixtureSessionOptions } from "./fixture-core/session";
import { editorOf, editorText, pageErrors } from "./compose-helpers";

afterAll(closeShared);

const MIN = 60_000;

// A thread sent to the user and to Jonas, with Ona in copy.
const budget = message({
  id: "r1",
  thread_id: "rt",
  from_addr: "Rūta Kazlauskienė <ruta@imone.lt>",
  to_addr: "Aistė Petraitė <aiste@tarnbell.lt>, Jonas <jonas@imone.lt>",
  cc: "Ona <ona@imone.lt>",
  subject: "Biudžetas 2027",
  date: "Wed, 16 Dec 2026 09:30:00 +0200",
  snippet: "Prašau peržiūrėti",
  body_text: "Prašau peržiūrėti biudžetą.",
  internal_date: FIXTURE_NOW - 30 * MIN,
  labels: "INBOX",
});

async function open(options: FixtureSessionOptions = {}): Promise<FixtureSession> {
  const s = await openFixturePage({ ...options, data: { messages: [...defaultFixtures().messages, budget] } });
  await openThread(s);
  return s;
}

async function openThread(s: FixtureSession) {
  await s.page.locator('[data-thread-id="rt"]').click();
  await s.page.locator('article[data-message-id="r1"]').waitFor();
}

const replyBox = (s: FixtureSession) => s.page.getByRole("region", { name: "Atsakymas" });
const sendButton = (s: FixtureSession) => replyBox(s).getByRole("button", { name: /^(Siųsti|Tikrai siųsti\?)$/ });
const sendInputs = async (s: FixtureSession) =>
  (await s.calls("send_email")).map((c) => c.args.input as Record<string, unknown>);

async function write(s: FixtureSession, text: string) {
  await editorOf(s.page, "reply-box").click();
  await s.page.keyboard.type(text);
}

describe("the reply box in the reader", () => {
  test.each([
    { button: "Atsakyti", to: "Rūta Kazlauskienė <ruta@imone.lt>", cc: "" },
    { button: "Atsakyti visiems", to: "Rūta Kazlauskienė <ruta@imone.lt>", cc: "Jonas <jonas@imone.lt>, Ona <ona@imone.lt>" },
  ])("$button sends to the right people in the thread", async ({ button, to, cc }) => {
    const s = await open();
    await s.page.getByRole("button", { name: button, exact: true }).last().click();
    await replyBox(s).waitFor();
    await write(s, "Peržiūrėsiu iki penktadienio.");
    await sendButton(s).click();
    await sendButton(s).click();
    await expect.poll(async () => (await sendInputs(s)).length).toBe(1);
    const [input] = await sendInputs(s);
    expect(input).toMatchObject({
      to,
      cc,
      subject: "Re: Biudžetas 2027",
      thread_id: "rt",
      reply_to_message_id: "r1",
      forward_from: null,
    });
    expect(input.body).toContain("Peržiūrėsiu iki penktadienio.");
    // sent: the box closes and its local copy is gone
    await replyBox(s).waitFor({ state: "detached" });
    expect(await s.page.evaluate(() => localStorage.getItem("draft:reply:rt"))).toBeNull();
    expect(pageErrors(s.errors)).toEqual([]);
    await s.close();
  });

  test("a press asks once more for 4 s; a press after that only asks again", async () => {
    const s = await open();
    await s.page.getByRole("button", { name: "Atsakyti", exact: true }).last().click();
    await write(s, "Gerai");
    await sendButton(s).click();
    await expect.poll(() => sendButton(s).textContent()).toBe("Tikrai siųsti?");
    await s.page.clock.runFor(4_100);
    await expect.poll(() => sendButton(s).textContent()).toBe("Siųsti");
    await sendButton(s).click();
    await expect.poll(() => sendButton(s).textContent()).toBe("Tikrai siųsti?");
    await s.page.clock.runFor(3_000);
    expect(await s.calls("send_email")).toHaveLength(0);
    await sendButton(s).click();
    await expect.poll(async () => (await s.calls("send_email")).length).toBe(1);
    await s.close();
  });

  test("forwarding opens the compose view with the message under it", async () => {
    const s = await open();
    await s.page.getByRole("button", { name: "Persiųsti", exact: true }).last().click();
    const view = s.page.getByTestId("compose-view");
    await view.waitFor();
    expect(await view.getByRole("textbox", { name: "Tema" }).inputValue()).toBe("Fwd: Biudžetas 2027");
    expect(await editorText(s.page, '[data-testid="compose-view"] [role="textbox"]')).toContain("Nuo: Rūta Kazlauskienė <ruta@imone.lt>");
    await view.getByRole("combobox", { name: "Kam" }).fill("petras@pavyzdys.lt");
    const send = view.getByRole("button", { name: /^(Siųsti|Tikrai siųsti\?)$/ });
    await send.click();
    await send.click();
    await expect.poll(async () => (await sendInputs(s)).length).toBe(1);
    expect((await sendInputs(s))[0]).toMatchObject({ to: "petras@pavyzdys.lt", subject: "Fwd: Biudžetas 2027", forward_from: "r1" });
    await s.close();
  });

  test("the reply's text and its server draft survive a reload", async () => {
    const s = await open({ overrides: { save_draft: { result: "g-1" } } });
    await s.page.getByRole("button", { name: "Atsakyti", exact: true }).last().click();
    await write(s, "Pirmas sakinys.");
    await s.page.clock.runFor(4_000);
    await expect.poll(async () => (await s.calls("save_draft")).length).toBe(1);
    const [first] = await s.calls("save_draft");
    expect(first.args.input).toMatchObject({ draft_id: null, thread_id: "rt", reply_to_message_id: "r1" });
    await replyBox(s).getByText("Juodraštis išsaugotas").waitFor();

    await s.page.reload();
    await openThread(s);
    // the box opens by itself with the text kept
    await expect.poll(() => editorText(s.page, "#reply-box")).toBe("Pirmas sakinys.");
    await editorOf(s.page, "reply-box").click();
    await s.page.keyboard.press("End");
    await s.page.keyboard.type(" Antras.");
    await s.page.clock.runFor(4_000);
    await expect.poll(async () => (await s.calls("save_draft")).length).toBe(1);
    const [later] = await s.calls("save_draft");
    expect(later.args.input).toMatchObject({ draft_id: "g-1", thread_id: "rt" });
    expect((later.args.input as { body: string }).body).toContain("Pirmas sakinys. Antras.");
    await s.close();
  });
});
