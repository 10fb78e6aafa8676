// The add-account dialog over the fixture core.
import { afterAll, describe, expect, test } from "vitest";
import { closeShared, openFixturePage, type FixtureSession, type FixtureSessionOptions } from "./fixture-core/session";

afterAll(closeShared);

async function openDialog(options: FixtureSessionOptions = {}): Promise<FixtureSession> {
  const s = await openFixturePage(options);
  s.page.setDefaultTimeout(8000);
  await s.page.getByRole("button", { name: /Gautieji/ }).waitFor();
  await s.page.locator("body").press("Control+,");
  await s.page.getByRole("navigation").getByRole("button", { name: "Paskyra", exact: true }).click();
  await s.page.getByRole("button", { name: "Pridėti dėžutę" }).click();
  await s.page.getByRole("dialog", { name: "Pridėti pašto dėžutę" }).waitFor();
  return s;
}

const field = (s: FixtureSession, label: string) => s.page.getByRole("dialog").getByLabel(label, { exact: true });

describe("add-account dialog", { timeout: 90_000 }, () => {
  test("a known provider fills everything and keeps the servers hidden; SMTP empty disables adding", async () => {
    const known = { imap_host: "imap.gmail.com", imap_port: 993, smtp_host: "smtp.gmail.com", smtp_port: 465, known: true };
    const s = await openDialog({ overrides: { guess_imap: { result: known } } });
    await s.page.getByRole("button", { name: /Kitas paštas \(IMAP\)/ }).click();
    await s.page.getByText("Prisijungimo duomenys saugomi tik šiame kompiuteryje.").waitFor();
    await expect.poll(() => s.page.evaluate(() => document.activeElement?.id)).toBe("add-email");
    await field(s, "El. paštas").fill("ona@gmail.com");
    await field(s, "Slaptažodis").click();
    await expect.poll(() => s.calls("guess_imap").then((c) => c.map((x) => x.args.email))).toEqual(["ona@gmail.com"]);
    await field(s, "Slaptažodis").fill("slapta");
    const add = s.page.getByRole("button", { name: "Pridėti", exact: true });
    await expect.poll(() => add.isEnabled()).toBe(true);
    expect(await field(s, "IMAP serveris").count()).toBe(0);
    await s.page.getByRole("button", { name: "Serverio nustatymai" }).click();
    expect(await field(s, "IMAP serveris").inputValue()).toBe("imap.gmail.com");
    await field(s, "SMTP serveris").fill("");
    await expect.poll(() => add.isEnabled()).toBe(false);
    await field(s, "SMTP serveris").fill("smtp.gmail.com");
    await field(s, "Vartotojo vardas (jei kitoks nei el. paštas)").fill("");
    await add.click();
    await expect.poll(() => s.calls("add_imap_account").then((c) => c.map((x) => x.args.input))).toEqual([
      { email: "ona@gmail.com", name: "", imap_host: "imap.gmail.com", imap_port: 993, smtp_host: "smtp.gmail.com", smtp_port: 465, username: "ona@gmail.com", password: "slapta" },
    ]);
    await expect.poll(() => s.page.getByRole("dialog").count()).toBe(0);
    await s.page.getByText("ona@gmail.com").first().waitFor();
    await s.close();
  });

  test("an unknown domain opens the servers; typed hosts stay, ports are replaced; a failure keeps the form; Escape while busy is ignored", async () => {
    const s = await openDialog({ overrides: { add_imap_account: [{ reject: "Nepavyko prisijungti prie IMAP: neteisingas slaptažodis", delayMs: 50 }, { hold: true }] } });
    await s.page.getByRole("button", { name: /Kitas paštas \(IMAP\)/ }).click();
    await s.page.getByRole("button", { name: "Serverio nustatymai" }).click();
    await field(s, "IMAP serveris").fill("mail.mano.lt");
    await field(s, "Prievadas").first().fill("1993");
    await expect.poll(() => field(s, "Prievadas").first().inputValue()).toBe("1993");
    await field(s, "Prievadas").nth(1).fill("abc");
    await expect.poll(() => field(s, "Prievadas").nth(1).inputValue()).toBe("0");
    await field(s, "El. paštas").fill("ona@mano.lt");
    await field(s, "Slaptažodis").click();
    await expect.poll(() => field(s, "SMTP serveris").inputValue()).toBe("smtp.mano.lt");
    expect(await field(s, "IMAP serveris").inputValue()).toBe("mail.mano.lt");
    await expect.poll(() => field(s, "Prievadas").first().inputValue()).toBe("993");
    expect(await field(s, "Prievadas").nth(1).inputValue()).toBe("465");
    await field(s, "Slaptažodis").fill("blogas");
    await s.page.getByRole("button", { name: "Pridėti", exact: true }).click();
    await s.page.getByRole("alert").getByText("Nepavyko prisijungti prie IMAP: neteisingas slaptažodis").waitFor();
    expect(await field(s, "El. paštas").inputValue()).toBe("ona@mano.lt");
    expect(await field(s, "Slaptažodis").inputValue()).toBe("blogas");

    await s.page.getByRole("button", { name: "Pridėti", exact: true }).click();
    await s.page.getByRole("button", { name: "Tikrinamas prisijungimas…" }).waitFor();
    expect(await s.page.getByRole("button", { name: "Atgal" }).isDisabled()).toBe(true);
    await s.page.keyboard.press("Escape");
    await s.page.getByRole("button", { name: "Uždaryti" }).click({ force: true });
    await s.page.mouse.click(5, 5);
    expect(await s.page.getByRole("dialog").count()).toBe(1);
    await expect.poll(() => s.release("add_imap_account")).toBe(1);
    await expect.poll(() => s.page.getByRole("dialog").count()).toBe(0);
    // The settings screen is still there under it.
    await s.page.getByRole("heading", { name: "Nustatymai" }).waitFor();
    await s.close();
  });

  test("Gmail without the Google client: the failure leads to the settings where it is entered", async () => {
    const { defaultFixtures } = await import("./fixture-core/data");
    const settings = { ...defaultFixtures().settings, google_client_id: "", has_google_secret: false };
    const s = await openFixturePage({
      data: { settings },
      overrides: { add_gmail_account: { reject: "Nustatymuose įvesk Google Client ID ir Client Secret" } },
    });
    s.page.setDefaultTimeout(8000);
    // An IMAP mailbox can be read: the window opens on the mail.
    await s.page.getByRole("button", { name: /Gautieji/ }).waitFor();
    await s.page.getByRole("button", { name: "Pašto dėžutės" }).click();
    await s.page.getByRole("menuitem", { name: /Pridėti dėžutę/ }).click();
    await s.page.getByRole("button", { name: /Gmail \/ Google Workspace/ }).click();
    await s.page.getByRole("alert").getByText("Nustatymuose įvesk Google Client ID ir Client Secret").waitFor();
    await s.page.getByRole("button", { name: "Atidaryti Nustatymai → Paskyra" }).click();
    await s.page.getByRole("heading", { name: "Paskyra", level: 2 }).waitFor();
    expect(await s.page.getByRole("dialog").count()).toBe(0);
    await s.page.getByLabel("Client ID", { exact: true }).waitFor();
    await s.close();
  });

  test("Gmail: both choices wait while the sign-in runs; a failure shows and frees them; Escape then closes and resets", async () => {
    const s = await openDialog({ overrides: { add_gmail_account: [{ hold: true }, { reject: "Prisijungimas atšauktas" }] } });
    await s.page.getByRole("button", { name: /Gmail \/ Google Workspace/ }).click();
    await s.page.getByText("Prisijunkite atsidariusioje naršyklėje…").waitFor();
    expect(await s.page.getByRole("button", { name: /Kitas paštas/ }).isDisabled()).toBe(true);
    await s.page.keyboard.press("Escape");
    expect(await s.page.getByRole("dialog").count()).toBe(1);
    await s.release("add_gmail_account", { reject: "Prisijungimas atšauktas" });
    await s.page.getByRole("alert").getByText("Prisijungimas atšauktas").waitFor();
    await expect.poll(() => s.page.getByRole("button", { name: /Kitas paštas/ }).isEnabled()).toBe(true);
    await s.page.getByRole("button", { name: /Kitas paštas/ }).click();
    await field(s, "El. paštas").fill("x@y.lt");
    await field(s, "Slaptažodis").click();
    await field(s, "IMAP serveris").waitFor();
    await s.page.getByRole("dialog").getByRole("button", { name: "Atgal" }).click();
    await s.page.getByRole("button", { name: /Kitas paštas/ }).click();
    await expect.poll(() => field(s, "El. paštas").inputValue()).toBe("x@y.lt");
    await s.page.getByRole("dialog").getByText("Pridėti pašto dėžutę").click();
    await s.page.keyboard.press("Escape");
    await expect.poll(() => s.page.getByRole("dialog").count()).toBe(0);
    await s.page.getByRole("heading", { name: "Nustatymai" }).waitFor();
    await s.page.getByRole("button", { name: "Pridėti dėžutę" }).click();
    await s.page.getByRole("button", { name: /Kitas paštas/ }).click();
    await expect.poll(() => field(s, "El. paštas").inputValue()).toBe("");
    await s.close();
  });
});
