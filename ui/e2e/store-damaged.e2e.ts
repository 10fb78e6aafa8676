// A mailbox whose store is damaged between two starts, over the real core and
// the test Dovecot: the window says which mailbox could not be opened and
// why, and rebuilding it from the server brings its mail back.
import { mkdirSync, mkdtempSync, readdirSync, rmSync, statSync, truncateSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { invokeCore, startSession, type Session } from "./harness";
import { peersAvailable, startPeers, type Peers } from "./peers";
import { addTestMailbox, plainMail, settleSettings } from "./real-mailbox";

const inNamespace = peersAvailable() && Boolean(process.env.TB_BUILD);
const artifacts = join(import.meta.dirname, "..", "..", "test-artifacts", "ui");

describe.skipIf(!inNamespace)("a damaged mailbox store at start", () => {
  let peers: Peers;
  let home: string;
  let s: Session | undefined;

  beforeAll(() => {
    peers = startPeers();
    home = mkdtempSync(join(tmpdir(), "tb-e2e-damaged-"));
  });

  afterAll(async () => {
    await s?.close();
    peers?.close();
    rmSync(home, { recursive: true, force: true });
  });

  test("is told by name with its reason, and rebuilt from the server on request", async () => {
    const user = peers.newUser();
    await peers.deliver(user.email, plainMail({ to: user.email, subject: "Sutartis pasirašyta", body: "Pridedu." }));
    const env = { SSL_CERT_FILE: peers.ca };
    s = await startSession({ env, home });
    await settleSettings(s.page);
    const { id } = await addTestMailbox(s.page, peers, user, "Darbas");
    await invokeCore(s.page, "sync");
    const dataDir = s.dataDir;
    await s.close();
    s = undefined;

    const file = join(dataDir, `dezute-${id}.sqlite3`);
    truncateSync(file, Math.floor(statSync(file).size / 2));

    s = await startSession({ env, home });
    const notice = s.page.getByRole("alert").filter({ hasText: "Nepavyko atidaryti dėžutės" });
    await notice.waitFor({ timeout: 20_000 });
    expect(await notice.innerText()).toContain(`Nepavyko atidaryti dėžutės ${user.email}`);
    expect(await notice.innerText()).toContain("duomenų failas sugadintas");
    expect(await notice.innerText()).toContain("Suplanuoti laiškai");
    mkdirSync(artifacts, { recursive: true });
    await s.page.screenshot({ path: join(artifacts, "store-damaged.png") });

    await notice.getByRole("button", { name: "Sukurti iš naujo iš serverio" }).click();
    await expect.poll(() => s!.page.locator("[data-thread-id]").allInnerTexts(), { timeout: 20_000 }).toEqual([
      expect.stringContaining("Sutartis pasirašyta"),
    ]);
    expect(await s.page.getByRole("alert").filter({ hasText: "Nepavyko atidaryti" }).count()).toBe(0);
    const aside = readdirSync(dataDir).filter((n) => n.startsWith(`dezute-${id}.sqlite3.sugadinta-`));
    expect(aside).toHaveLength(1);
  });
});
