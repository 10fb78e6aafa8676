// A scheduled send that did not go out, in the main window over the real
// core and the test Postfix: the scheduled list shows it as not sent, with
// sending again, opening it as a draft (which moves it into a draft) and
// removing it after a second press; nothing deletes it unasked. One cut
// short, which may have gone out, shows apart and asks before it is sent
// again.
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { invokeCore, startSession, type Session } from "./harness";
import { peersAvailable, startPeers, type Peers } from "./peers";
import { mailboxCounts } from "./imap-check";
import { addTestMailbox, settleSettings } from "./real-mailbox";

const inNamespace = peersAvailable() && Boolean(process.env.TB_BUILD);

describe.skipIf(!inNamespace)("a failed scheduled send", () => {
  let peers: Peers;
  let s: Session;

  beforeAll(async () => {
    peers = startPeers();
    s = await startSession({ env: { SSL_CERT_FILE: peers.ca } });
  });

  afterAll(async () => {
    await s?.close();
    peers?.close();
  });

  // Left by a send that failed or was cut off: the store's own mark, as the
  // background loop leaves it.
  const mark = (accountId: string, kind: "failed" | "interrupted" | "sending", subject: string) =>
    execFileSync("sqlite3", [
      "-cmd",
      ".timeout 5000",
      join(s.dataDir, `dezute-${accountId}.sqlite3`),
      `UPDATE scheduled SET kind = '${kind}' WHERE label LIKE '${subject} → %'`,
    ]);
  const labels = async () => ((await invokeCore(s.page, "list_scheduled")) as Array<{ label: string }>).map((i) => i.label);

  const row = (label: string) => s.page.locator("[data-scheduled-id]", { hasText: label });

  // A new mailbox with one message scheduled an hour ahead, its row shown in
  // the scheduled folder with the cancel offered.
  const scheduledInNewMailbox = async (name: string, subject: string, body: string) => {
    const user = peers.newUser();
    const { id } = await addTestMailbox(s.page, peers, user, name);
    await invokeCore(s.page, "schedule_send", {
      input: { to: user.email, cc: "", subject, body },
      runAt: Date.now() + 3_600_000,
    });
    await s.page.reload();
    await s.page.locator('aside [data-folder="scheduled"]').click();
    const entry = row(subject);
    await entry.getByRole("button", { name: "Atšaukti siuntimą" }).waitFor();
    return { user, id, entry };
  };

  test("is kept, can be sent again, edited as a draft or removed after asking", async () => {
    const user = peers.newUser();
    await settleSettings(s.page);
    const { id } = await addTestMailbox(s.page, peers, user, "Darbas");
    const schedule = (to: string, subject: string) =>
      invokeCore(s.page, "schedule_send", { input: { to, cc: "", subject, body: `Tekstas: ${subject}` }, runAt: Date.now() + 3_600_000 });
    await schedule("ne-adresas", "Blogas adresas");
    await schedule(user.email, "Išmesti");
    await schedule(user.email, "Nutrūko");
    mark(id, "failed", "Blogas adresas");
    mark(id, "failed", "Išmesti");
    mark(id, "interrupted", "Nutrūko");

    await s.page.reload();
    await s.page.locator('aside [data-folder="scheduled"]').click();
    const bad = row("Blogas adresas");
    await expect.poll(() => bad.getAttribute("data-scheduled-kind")).toBe("failed");
    expect(await bad.innerText()).toContain("Neišsiųsta");
    expect(await bad.getByRole("button").allInnerTexts()).toEqual(["Siųsti dabar", "Atidaryti kaip juodraštį", "Pašalinti"]);

    // Sent again, it fails again: told, and still kept.
    await bad.getByRole("button", { name: "Siųsti dabar" }).click();
    await expect
      .poll(() => s.page.locator("[data-sonner-toast]").allInnerTexts())
      .toContainEqual(expect.stringContaining("Neteisingas adresas „ne-adresas“"));
    await expect.poll(() => bad.getAttribute("data-scheduled-kind")).toBe("failed");
    // Its row tells why.
    await expect.poll(() => bad.innerText()).toContain("Priežastis: Neteisingas adresas „ne-adresas“");

    // One cut short may have gone out: shown apart, sent again only at a
    // second press, then gone.
    const cut = row("Nutrūko");
    expect(await cut.innerText()).toContain("Galėjo būti išsiųstas");
    expect(await cut.innerText()).not.toContain("Neišsiųsta");
    await cut.getByRole("button", { name: "Siųsti dabar" }).click();
    await expect.poll(() => cut.getByRole("button", { name: "Tikrai siųsti dar kartą?" }).count()).toBe(1);
    expect(await labels()).toContain(`Nutrūko → ${user.email}`);
    await cut.getByRole("button", { name: "Tikrai siųsti dar kartą?" }).click();
    await expect.poll(labels, { timeout: 20_000 }).not.toContain(`Nutrūko → ${user.email}`);

    // Opened as a draft, it moves into one: the entry goes at once; mended
    // and sent, the message goes out.
    await bad.getByRole("button", { name: "Atidaryti kaip juodraštį" }).click();
    const compose = s.page.getByTestId("compose-view");
    await expect.poll(() => compose.getByRole("textbox", { name: "Tema" }).inputValue()).toBe("Blogas adresas");
    await expect.poll(labels).toEqual([`Išmesti → ${user.email}`]);
    expect(await compose.innerText()).toContain("Tekstas: Blogas adresas");
    await compose.getByRole("combobox", { name: "Kam" }).fill(user.email);
    const send = compose.getByRole("button", { name: /^(Siųsti|Tikrai siųsti\?)$/ });
    await send.click();
    if (await compose.isVisible()) await send.click().catch(() => {});
    await compose.waitFor({ state: "detached", timeout: 30_000 });
    await expect.poll(labels, { timeout: 20_000 }).toEqual([`Išmesti → ${user.email}`]);

    // Removing asks once more; the first press alone deletes nothing.
    await s.page.locator('aside [data-folder="scheduled"]').click();
    const other = row("Išmesti");
    await other.getByRole("button", { name: "Pašalinti" }).click();
    await expect.poll(() => other.getByRole("button", { name: "Tikrai ištrinti laišką?" }).count()).toBe(1);
    expect(((await invokeCore(s.page, "list_scheduled")) as unknown[]).length).toBe(1);
    await other.getByRole("button", { name: "Tikrai ištrinti laišką?" }).click();
    await expect.poll(async () => ((await invokeCore(s.page, "list_scheduled")) as unknown[]).length).toBe(0);
    await expect.poll(() => s.page.locator("[data-scheduled-id]").count()).toBe(0);
  });

  test("cancelled before its time, moves into the drafts instead of being thrown away", async () => {
    const { user, entry } = await scheduledInNewMailbox("Namai", "Persigalvojau", "Dar pagalvosiu.");
    await entry.getByRole("button", { name: "Atšaukti siuntimą" }).click();
    await expect.poll(labels).toEqual([]);
    await expect.poll(() => s.page.locator("[data-sonner-toast]").allInnerTexts()).toContainEqual(expect.stringContaining("perkeltas į juodraščius"));
    expect(await mailboxCounts(peers, user, ["Drafts"])).toEqual({ Drafts: 1 });
  });

  test("cancelled just as the loop takes it, is refused and leaves no draft beside the mail that goes", async () => {
    const { user, id, entry } = await scheduledInNewMailbox("Skuba", "Per vėlu", "Jau išeina.");
    // The loop begins sending it while the row still offers the cancel.
    mark(id, "sending", "Per vėlu");
    await entry.getByRole("button", { name: "Atšaukti siuntimą" }).click();
    await expect.poll(() => s.page.locator("[data-sonner-toast]").allInnerTexts()).toContainEqual(expect.stringContaining("atšaukti jo nebegalima"));
    expect(await labels()).toContain(`Per vėlu → ${user.email}`);
    await expect.poll(() => mailboxCounts(peers, user, ["Drafts"])).toEqual({ Drafts: 0 });
  });
});
