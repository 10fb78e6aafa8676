import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { afterAll, describe, expect, test } from "vitest";
import type { AccountsInfo, Message } from "../src/lib/types";
import { closeShared, openFixturePage, type FixtureSession, type FixtureSessionOptions } from "./fixture-core/session";

afterAll(closeShared);

const artifacts = join(import.meta.dirname, "..", "..", "test-artifacts", "ui");

async function open(options: FixtureSessionOptions = {}): Promise<FixtureSession> {
  const s = await openFixturePage(options);
  await s.page.getByRole("button", { name: /Gautieji/ }).waitFor();
  return s;
}

const statusLine = (s: FixtureSession) => s.page.locator("section > p").last();
// The reader's first message: its view is a chunk the page fetches after its first paint.
const reader = (s: FixtureSession) => s.page.getByRole("article").first();
const names = (calls: { name: string }[]) => calls.map((c) => c.name);
const syncCount = async (s: FixtureSession) => (await s.calls("sync")).length;
// Rows an hour apart, every third without a snippet (shorter) and the others
// with a snippet of two lines, each with what `more` adds.
const rowsOfMixedHeights = async (count: number, id: string, more: (i: number) => Partial<Message>) => {
  const { message, FIXTURE_NOW } = await import("./fixture-core/data");
  return Array.from({ length: count }, (_, i) =>
    message({
      id: `${id}${i}`,
      thread_id: `${id}t${i}`,
      from_addr: `Siuntėjas ${i} <s${i}@pavyzdys.lt>`,
      subject: `Tema ${i}`,
      snippet: i % 3 === 0 ? "" : "Ilga ištrauka, kuri užima dvi eilutes sąraše, nes joje daug žodžių apie susitikimą ir ataskaitą",
      internal_date: FIXTURE_NOW - (i + 1) * 3_600_000,
      ...more(i),
    }),
  );
};
const focusWindow = (s: FixtureSession) => s.page.evaluate(() => window.dispatchEvent(new Event("focus")));

describe("start-up", () => {
  test("reads in order, synchronises once signed in, and shows folders, counts and rows", async () => {
    const s = await open();
    await expect.poll(() => s.calls("labels").then((c) => c.length)).toBe(1);
    const order = names(await s.calls()).filter((n) =>
      ["check_update", "get_settings", "list_projects", "list_accounts", "sync", "labels"].includes(n),
    );
    expect(order).toEqual(["check_update", "get_settings", "list_projects", "list_accounts", "sync", "labels"]);
    const sidebar = s.page.locator("aside");
    for (const name of ["Gautieji", "Neperskaityti", "Pažymėti", "Išsiųsti", "Juodraščiai", "Atidėti", "Suplanuoti", "Visi laiškai", "Šiukšlinė"])
      await expect.poll(() => sidebar.getByRole("button", { name: new RegExp(`^${name}`) }).count()).toBe(1);
    // One unread thread in the inbox; the trash holds one; labels and the project show.
    await expect.poll(() => sidebar.locator('[data-folder="inbox"]').innerText()).toMatch(/Gautieji\s*1/);
    await expect.poll(() => sidebar.locator('[data-folder="trash"]').innerText()).toMatch(/Šiukšlinė\s*1/);
    await expect.poll(() => sidebar.locator('[data-folder="label:Label_1"]').innerText()).toMatch(/Darbas/);
    await expect.poll(() => sidebar.locator('[data-folder="project:1"]').innerText()).toMatch(/Biudžetas/);
    await expect.poll(() => s.page.locator("[data-thread-id]").count()).toBe(5);
    expect(await statusLine(s).innerText()).toBe("Atnaujinta 10:00");
    expect(s.errors).toEqual([]);
    await s.close();
  });

  // Reading mail needs no AI: only a start without a readable mailbox opens
  // the settings, on the section where mailboxes are added.
  test.each<[string, Record<string, unknown>, AccountsInfo | null, string | null]>([
    ["everything set", {}, null, null],
    ["no AI key", { has_anthropic_key: false }, null, null],
    ["OpenAI without its key", { ai_provider: "openai" }, null, null],
    ["custom without an address", { ai_provider: "custom", has_custom_key: true }, null, null],
    [
      "no Google client id",
      { google_client_id: "" },
      { active: "main", accounts: [{ id: "main", kind: "gmail", email: "aiste@tarnbell.lt", name: "" }] },
      "Paskyra",
    ],
    [
      "a first start with no mailbox",
      { account_email: "", has_anthropic_key: false },
      { active: "main", accounts: [{ id: "main", kind: "gmail", email: "", name: "" }] },
      "Paskyra",
    ],
  ])("settings screen by itself: %s", async (_name, change, accounts, section) => {
    const base = await defaults();
    const s = await openFixturePage({ data: { settings: { ...base.settings, ...change }, ...(accounts ? { accounts } : {}) } });
    await expect.poll(() => s.calls("list_accounts").then((c) => c.length)).toBeGreaterThan(0);
    const heading = s.page.getByRole("heading", { name: "Nustatymai" });
    if (section === null) {
      await s.page.getByRole("button", { name: /Gautieji/ }).waitFor();
      expect(await heading.count()).toBe(0);
    } else {
      await heading.waitFor();
      await s.page.getByRole("heading", { name: section, level: 2 }).waitFor();
      if (change.account_email === "") {
        await s.page.getByText("Pridėkite pašto dėžutę").waitFor();
        mkdirSync(artifacts, { recursive: true });
        await s.page.screenshot({ path: join(artifacts, "first-start-settings.png") });
      }
    }
    await s.close();
  });

  // Rows are placed by an estimated height until they are drawn: a row
  // without a snippet (shorter) or with a category (taller) must be placed
  // by its own height before the first paint, not close up after it.
  test("no row moves after the first paint, with or without a snippet", async () => {
    const messages = await rowsOfMixedHeights(10, "r", (i) => ({ category: i % 4 === 1 ? "reply" : null }));
    const s = await openFixturePage({ clock: false, data: { messages } });
    // Every frame's rows as the frame is about to be painted, from the start of the page.
    await s.page.addInitScript(() => {
      const frames: string[][] = [];
      (window as unknown as { __rowFrames: string[][] }).__rowFrames = frames;
      const look = () => {
        const rows = [...document.querySelectorAll<HTMLElement>("[role=option][data-thread-id]")];
        if (rows.length) frames.push(rows.map((r) => `${r.dataset.threadId}@${Math.round(r.getBoundingClientRect().top)}`));
        if (frames.length < 120) requestAnimationFrame(look);
      };
      requestAnimationFrame(look);
    });
    await s.page.reload();
    await expect.poll(() => s.page.locator("[role=option][data-thread-id]").count()).toBe(10);
    await s.page.waitForTimeout(500);
    const frames = await s.page.evaluate(() => (window as unknown as { __rowFrames: string[][] }).__rowFrames);
    const last = await s.page.evaluate(() =>
      [...document.querySelectorAll<HTMLElement>("[role=option][data-thread-id]")].map(
        (r) => [r.dataset.threadId!, Math.round(r.getBoundingClientRect().top), Math.round(r.getBoundingClientRect().height)] as const,
      ),
    );
    const tops = new Map(last.map(([id, top]) => [id, top]));
    const heights = new Set(last.map(([, , h]) => h));
    expect(heights.size, "rows of different heights").toBeGreaterThan(1);
    expect(frames.length).toBeGreaterThan(0);
    const moved = frames[0].map((e) => e.split("@")).filter(([id, top]) => tops.has(id) && tops.get(id) !== Number(top));
    expect(moved).toEqual([]);
    expect(s.errors).toEqual([]);
    await s.close();
  });

  // The program's version comes with the update check's answer, after the
  // first paint: the footer's buttons keep the places that paint gave them.
  test("the sidebar's footer buttons stay in place when the version arrives", async () => {
    const s = await openFixturePage({ clock: false });
    await s.page.addInitScript(() => {
      const frames: number[] = [];
      (window as unknown as { __footerFrames: number[] }).__footerFrames = frames;
      const look = () => {
        const button = document.querySelector<HTMLElement>('aside footer button[aria-label^="Klaviatūros"]');
        if (button) frames.push(Math.round(button.getBoundingClientRect().left));
        if (frames.length < 120) requestAnimationFrame(look);
      };
      requestAnimationFrame(look);
    });
    await s.page.reload();
    await s.page.getByText("v0.23.0").waitFor();
    await s.page.waitForTimeout(200);
    const frames = await s.page.evaluate(() => (window as unknown as { __footerFrames: number[] }).__footerFrames);
    expect(frames.length).toBeGreaterThan(0);
    expect(new Set(frames)).toEqual(new Set([frames[0]]));
    expect(s.errors).toEqual([]);
    await s.close();
  });

  test("a kept copy of the start is drawn before the script and the first render replaces it unchanged", async () => {
    const messages = await rowsOfMixedHeights(12, "k", (i) => ({
      subject: i === 2 ? "Sąskaita <b>ne žymė</b> & kita" : `Tema ${i}`,
      is_unread: i % 2 === 0,
    }));
    // Compact rows: the first render draws with the stored preferences.
    const s = await openFixturePage({ clock: false, data: { messages, prefs: { density: "compact" } } });
    // The page hands over its start once it has stayed as it is for a moment.
    await expect.poll(() => s.page.evaluate(() => window.__TB_FIXTURE__!.keptStartViews.length), { timeout: 15_000 }).toBeGreaterThan(0);
    const kept = (await s.page.evaluate(() => window.__TB_FIXTURE__!.keptStartViews.at(-1))) as {
      data: unknown;
      markup: string;
    };
    expect(kept.markup).toContain("Sąskaita &lt;b&gt;ne žymė&lt;/b&gt; &amp; kita");

    // The next start as the desktop window serves it: the copy in the document's
    // root and what it was drawn from handed to the page; the script held back
    // until the copy has been seen on screen.
    let release = () => {};
    const held = new Promise<void>((r) => (release = r));
    await s.page.route(s.page.url(), async (route) => {
      const served = await route.fetch();
      // As the window serves it: the copy in the root, the script started after the first paint.
      const body = (await served.text())
        .replace('<div id="root"></div>', `<div id="root" inert>${kept.markup}</div>`)
        .replace(/<script type="module" crossorigin src="([^"]+)"><\/script>/, '<script defer src="/after-paint.js" data-entry="$1"></script>');
      expect(body).toContain("/after-paint.js");
      await route.fulfill({ response: served, body });
    });
    await s.page.route(/\/assets\/index-[^/]*\.js$/, async (route) => {
      await held;
      await route.continue();
    });
    await s.page.addInitScript((data) => {
      (window as unknown as { __TB_FIRST_PAGE__: string }).__TB_FIRST_PAGE__ = data;
      // Each frame's row tops; and, while the copy shows and in the first
      // frame after it, what is on screen: every element in view with its
      // classes, state, box and own text (the parts left out of the copy aside).
      const frames: { copy: boolean; rows: string[]; look?: string }[] = [];
      (window as unknown as { __rowFrames: typeof frames }).__rowFrames = frames;
      const inView = (el: Element, r: DOMRect) => {
        const clip = el.closest("[data-message-list]")?.getBoundingClientRect() ?? new DOMRect(0, 0, innerWidth, innerHeight);
        return r.width > 0 && r.height > 0 && r.bottom > clip.top && r.top < clip.bottom;
      };
      const look = () =>
        [...document.querySelectorAll("#root *")]
          .filter((el) => !el.closest("[data-start-omit]") && inView(el, el.getBoundingClientRect()))
          .map((el) => {
            const r = el.getBoundingClientRect();
            const text = [...el.childNodes]
              .filter((n) => n.nodeType === Node.TEXT_NODE)
              .map((n) => n.textContent)
              .join("");
            // The list's whole height, which rows below the view set once they are measured, only sizes its
            // scrollbar.
            const height = el.parentElement?.hasAttribute("data-message-list") ? "" : Math.round(r.height);
            return `${el.tagName}.${el.getAttribute("class")}${
              el.hasAttribute("disabled") ? ":disabled" : ""
            }@${Math.round(r.left)},${Math.round(r.top)},${Math.round(r.width)}x${height} ${text}`;
          })
          .join("\n");
      let rendered = false;
      const record = () => {
        const rows = [...document.querySelectorAll<HTMLElement>("[role=option][data-thread-id]")];
        const copy = document.getElementById("root")?.hasAttribute("inert") ?? false;
        if (rows.length) {
          const frame = {
            copy,
            rows: rows.map((r) => `${r.dataset.threadId}@${Math.round(r.getBoundingClientRect().top)}`),
            look: copy || !rendered ? look() : undefined,
          };
          if (!copy) rendered = true;
          frames.push(frame);
        }
        if (frames.length < 240) requestAnimationFrame(record);
      };
      requestAnimationFrame(record);
    }, JSON.stringify(kept.data));
    const reloaded = s.page.reload();
    await expect
      .poll(() => s.page.evaluate(() => (window as unknown as { __rowFrames?: { copy: boolean }[] }).__rowFrames?.some((f) => f.copy) ?? false))
      .toBe(true);
    const list = { x: 220, y: 0, width: 380, height: 820 - 33 }; // the list column above its status line
    const copyShot = await s.page.screenshot({ clip: list });
    release();
    await reloaded;
    await expect.poll(() => s.page.evaluate(() => document.getElementById("root")!.hasAttribute("inert"))).toBe(false);
    await expect.poll(() => s.calls("sync").then((c) => c.length)).toBeGreaterThan(0);
    await s.page.waitForTimeout(800);
    expect((await s.page.screenshot({ clip: list })).equals(copyShot), "the list as the first render drew it").toBe(true);

    const frames = await s.page.evaluate(
      () => (window as unknown as { __rowFrames: { copy: boolean; rows: string[]; look?: string }[] }).__rowFrames,
    );
    const last = await s.page.evaluate(() =>
      [...document.querySelectorAll<HTMLElement>("[role=option][data-thread-id]")].map(
        (r) => [r.dataset.threadId!, Math.round(r.getBoundingClientRect().top)] as const,
      ),
    );
    const tops = new Map(last);
    const lastCopy = frames.filter((f) => f.copy).at(-1)!;
    const firstRender = frames.find((f) => !f.copy)!;
    expect(firstRender.look!.split("\n").length).toBeGreaterThan(50);
    expect(firstRender.look, "the first render's window as the copy showed it").toBe(lastCopy.look);
    const moved = frames.flatMap((f) => f.rows.map((e) => e.split("@")).filter(([id, top]) => tops.has(id) && tops.get(id) !== Number(top)));
    expect(moved).toEqual([]);
    expect(s.errors).toEqual([]);
    await s.close();
  });

  test("a failed settings read stops the start-up: signed out, no sync", async () => {
    const s = await open({ overrides: { get_settings: { reject: "DB klaida: užrakinta" } } });
    await s.page.getByText("Prisijunk prie Gmail, kad pradėtum").waitFor();
    await s.page.waitForTimeout(300);
    expect(names(await s.calls()).filter((n) => ["sync", "labels", "list_projects", "list_accounts"].includes(n))).toEqual([]);
    expect(await s.page.getByRole("button", { name: "Naujas laiškas" }).isDisabled()).toBe(true);
    await s.close();
  });
});

async function defaults() {
  const { defaultFixtures } = await import("./fixture-core/data");
  return defaultFixtures();
}

describe("synchronisation", () => {
  test("a trigger during a run is dropped, not queued", async () => {
    const s = await open({ overrides: { sync: { hold: true } } });
    await expect.poll(() => s.held("sync")).toBe(1);
    const button = s.page.getByRole("button", { name: "Sinchronizuoti (g)" });
    expect(await button.isDisabled()).toBe(true);
    await s.page.locator("body").press("g");
    await focusWindow(s);
    await s.page.clock.runFor(31_000);
    expect(await s.held("sync")).toBe(1);
    expect(await statusLine(s).innerText()).toBe("Sinchronizuojama…");
    await s.release("sync");
    await expect.poll(() => statusLine(s).innerText()).toBe("Atnaujinta 10:00");
    expect(await syncCount(s)).toBe(1);
    await s.close();
  });

  test("quiet runs report only changes, sign-in problems and rate limits", async () => {
    const s = await open();
    await expect.poll(() => statusLine(s).innerText()).toBe("Atnaujinta 10:00");
    const cases: Array<[string, object, string]> = [
      ["no change keeps the text", { result: { changed: 0, new_mail: [], full: false } }, "Atnaujinta 10:00"],
      ["changes show the time", { result: { changed: 2, new_mail: [], full: false } }, "Atnaujinta 10:01"],
      [
        "new mail is counted",
        { result: { changed: 1, new_mail: [{ thread_id: "t9", from: "a", subject: "b" }], full: false } },
        "1 naujas laiškas · 10:01",
      ],
      ["a network error stays quiet", { reject: "Tinklo klaida: nėra ryšio", kind: "network" }, "1 naujas laiškas · 10:01"],
      [
        "a refused sign-in shows",
        { reject: "Nepavyko atnaujinti Gmail prisijungimo – prisijunk iš naujo. (invalid_grant)", kind: "auth" },
        "Nepavyko atnaujinti Gmail prisijungimo – prisijunk iš naujo. (invalid_grant)",
      ],
      [
        "a rate limit shows without its marker",
        { reject: "[gmail-limit] Gmail klaida (429): per daug užklausų", kind: "rate_limit" },
        "Gmail klaida (429): per daug užklausų",
      ],
    ];
    for (const [name, outcome, status] of cases) {
      const before = await syncCount(s);
      await s.override("sync", outcome);
      await s.page.clock.runFor(30_000);
      await expect.poll(() => syncCount(s), { message: name }).toBe(before + 1);
      await expect.poll(() => statusLine(s).innerText(), { message: name }).toBe(status);
    }
    await s.close();
  });

  test("after changes: categorisation when switched on, and project assignment with 40", async () => {
    const s = await open({ overrides: { sync: { result: { changed: 3, new_mail: [], full: false } } } });
    await expect.poll(() => s.calls("assign_projects")).toEqual([expect.objectContaining({ args: { limit: 40 } })]);
    await expect.poll(() => s.calls("categorize_inbox").then((c) => c.length)).toBe(1);
    await s.close();
  });

  test("syncInterval 0: no timer and no focus run; the key g still runs one", async () => {
    const s = await open({ data: { prefs: { syncInterval: 0 } } });
    await expect.poll(() => syncCount(s)).toBe(1);
    await s.page.clock.runFor(120_000);
    await focusWindow(s);
    await s.page.waitForTimeout(200);
    expect(await syncCount(s)).toBe(1);
    await s.page.locator("body").press("g");
    await expect.poll(() => syncCount(s)).toBe(2);
    await s.close();
  });

  test("focus checks for an update and runs a quiet synchronisation", async () => {
    const s = await open();
    await expect.poll(() => statusLine(s).innerText()).toBe("Atnaujinta 10:00");
    const updates = (await s.calls("check_update")).length;
    await s.override("sync", { hold: true });
    await focusWindow(s);
    await expect.poll(() => s.calls("check_update").then((c) => c.length)).toBe(updates + 1);
    await expect.poll(() => s.held("sync")).toBe(1);
    // Quiet: no "Sinchronizuojama…".
    expect(await statusLine(s).innerText()).toBe("Atnaujinta 10:00");
    await s.release("sync");
    await s.close();
  });
});

describe("keys", () => {
  const selectedId = (s: FixtureSession) => s.page.evaluate(() => document.querySelector("main h1")?.textContent ?? null);

  test("j and k walk the list within its ends; Escape closes the thread", async () => {
    const s = await open();
    await expect.poll(() => s.page.locator("[data-thread-id]").count()).toBe(5);
    const body = s.page.locator("body");
    await body.press("k");
    await expect.poll(() => selectedId(s)).toBe("Susitikimas ketvirtadienį");
    await body.press("k");
    await expect.poll(() => selectedId(s)).toBe("Susitikimas ketvirtadienį");
    for (let i = 0; i < 6; i++) await body.press("j");
    await expect.poll(() => selectedId(s)).toBe("Sąskaita Nr. 42");
    await body.press("ArrowUp");
    await expect.poll(() => selectedId(s)).toBe("Kvietimas: Projekto peržiūra");
    await body.press("Escape");
    await expect.poll(() => selectedId(s)).toBe(null);
    await s.close();
  });

  test("a reader key pressed while the next thread is on its way never acts on the thread still shown", async () => {
    const s = await open();
    await expect.poll(() => s.page.locator("[data-thread-id]").count()).toBe(5);
    await s.page.locator("body").press("j");
    await expect.poll(() => selectedId(s)).toBe("Susitikimas ketvirtadienį");
    await s.override("open_thread", [{ hold: true }, {}]);
    await s.page.keyboard.press("j");
    await s.page.keyboard.press("e");
    await expect.poll(() => s.held("open_thread")).toBe(1);
    await s.release("open_thread");
    await expect.poll(() => selectedId(s)).not.toBe("Susitikimas ketvirtadienį");
    expect(await selectedId(s)).not.toBeNull();
    await s.page.waitForTimeout(300);
    expect(await s.calls("thread_action")).toEqual([]);
    await s.close();
  });

  test("keys typed in the search field stay there; Escape leaves it; Ctrl+, opens the settings from it", async () => {
    const s = await open();
    const search = s.page.locator("#tb-search");
    await s.page.locator("body").press("/");
    await expect.poll(() => s.page.evaluate(() => document.activeElement?.id)).toBe("tb-search");
    await search.press("e");
    await search.press("g");
    expect(await search.inputValue()).toBe("eg");
    expect(await syncCount(s)).toBe(1);
    await search.press("Escape");
    await expect.poll(() => s.page.evaluate(() => document.activeElement?.id ?? "")).not.toBe("tb-search");
    await search.focus();
    await search.press("Control+,");
    await s.page.getByRole("heading", { name: "Nustatymai" }).waitFor();
    await s.close();
  });

  test("the Escape that closes a menu keeps the thread open", async () => {
    const s = await open();
    await s.page.locator('[data-thread-id="t1"]').click();
    await expect.poll(() => selectedId(s)).toBe("Susitikimas ketvirtadienį");
    await s.page.getByRole("button", { name: "Pašto dėžutės" }).click();
    await s.page.getByRole("menu").waitFor();
    await s.page.keyboard.press("Escape");
    await expect.poll(() => s.page.getByRole("menu").count()).toBe(0);
    expect(await selectedId(s)).toBe("Susitikimas ketvirtadienį");
    await s.page.keyboard.press("Escape");
    await expect.poll(() => selectedId(s)).toBe(null);
    await s.close();
  });

  test("reader words reach the open reader; ? opens the shortcut list, which then takes the keys", async () => {
    const s = await open();
    await s.page.locator('[data-thread-id="t1"]').click();
    await expect.poll(() => s.page.evaluate(() => document.querySelector("main h1")?.textContent ?? null)).toBe("Susitikimas ketvirtadienį");
    const actions = async () => (await s.calls("thread_action")).map((c) => (c.args as { action: string }).action);
    for (const k of ["s", "u"]) await s.page.locator("body").press(k);
    await expect.poll(actions).toEqual(["star", "unread"]);
    await s.page.locator("body").press("?");
    const dialog = s.page.getByRole("dialog", { name: "Klaviatūros trumpiniai" });
    await dialog.waitFor();
    expect(await dialog.locator("li").count()).toBe(17);
    expect(await dialog.getByText("Ctrl ,").count()).toBe(1);
    await s.page.keyboard.press("g");
    await s.page.waitForTimeout(100);
    expect(await syncCount(s)).toBe(1);
    await s.page.keyboard.press("Escape");
    await expect.poll(() => dialog.count()).toBe(0);
    await s.close();
  });
});

describe("update notice", () => {
  const update = {
    current: "0.23.0",
    available: "0.24.0",
    notes: "## 0.24.0\n- Greitesnė paieška",
    source_dir: "",
    source_found: false,
  };

  test("update-failed replaces the loading toast under the same id", async () => {
    const s = await open({ data: { update } });
    await s.page.getByText("Nauja versija").waitFor();
    await s.page.getByRole("button", { name: "Kas naujo?" }).click();
    await s.page.getByText("v0.24.0").waitFor();
    await s.page.getByRole("button", { name: "Atnaujinti" }).click();
    await s.page.getByText("Atnaujinama fone…").waitFor();
    expect(await s.page.getByRole("button", { name: /Atnaujinama…/ }).isDisabled()).toBe(true);
    await s.emit("update-failed", "pirma\nantra\ntrečia\nketvirta");
    await s.page.getByText("Atnaujinti nepavyko").waitFor();
    await expect.poll(() => s.page.getByText("Atnaujinama fone…").count()).toBe(0);
    expect(await s.page.locator("[data-sonner-toast]").count()).toBe(1);
    expect(await s.page.locator("[data-sonner-toast]").innerText()).toContain("antra\ntrečia\nketvirta");
    expect(await s.page.locator("[data-sonner-toast]").innerText()).not.toContain("pirma");
    await s.page.getByRole("button", { name: "Žurnalas" }).click();
    await expect.poll(() => s.calls("open_update_log").then((c) => c.length)).toBe(1);
    expect(await s.page.getByRole("button", { name: "Atnaujinti" }).isDisabled()).toBe(false);
    await s.close();
  });

  test("update-available replaces what the window knows", async () => {
    const s = await open();
    expect(await s.page.getByText("Nauja versija").count()).toBe(0);
    await s.emit("update-available", update);
    await s.page.getByText("Nauja versija").waitFor();
    await s.close();
  });
});

describe("mailboxes", () => {
  test("an answer still in flight from before a switch does not land after it", async () => {
    const s = await open();
    await expect.poll(() => s.page.locator("[data-thread-id]").count()).toBe(5);
    // The next inbox read of the old mailbox hangs until after the switch.
    await s.override("list_messages", [{ hold: true }, {}]);
    await s.emit("mail-changed");
    await expect.poll(() => s.held("list_messages")).toBe(1);
    await s.page.getByRole("button", { name: "Pašto dėžutės" }).click();
    await s.page.getByRole("menuitem", { name: /aiste@imone\.lt/ }).click();
    await expect.poll(() => s.page.locator("[data-thread-id]").count()).toBe(1);
    expect(await s.page.locator("[data-thread-id]").getAttribute("data-thread-id")).toBe("ti1");
    // The old mailbox's answer arrives late, with the old rows.
    const old = (await import("./fixture-core/data")).defaultFixtures();
    const { listThreads } = await import("./fixture-core/handlers/mail");
    await s.release("list_messages", { result: listThreads(old, "inbox", "", null) });
    await s.page.waitForTimeout(300);
    expect(await s.page.locator("[data-thread-id]").count()).toBe(1);
    expect(await s.page.locator("aside").innerText()).toContain("aiste@imone.lt");
    await s.close();
  });

  test("a search typed while the list is scrolled down shows its rows in one frame, and none moves after", async () => {
    // While the list is scrolled far down, "A" gives a list shorter than
    // the scroll offset (rows 0 and 14-29), "B" a long one.
    const messages = await rowsOfMixedHeights(100, "v", (i) => ({ subject: `Tema ${(i >= 1 && i <= 13) || i >= 40 ? "B" : "A"} ${i}` }));
    const s = await open({ clock: false, data: { messages } });
    const search = s.page.locator("#tb-search");
    // The rows in view each frame, from the scroller's top, as each frame is about to be painted.
    const framesOf = (text: string) =>
      s.page.evaluate(
        (text) =>
          new Promise<string[]>((done) => {
            const list = document.querySelector<HTMLElement>("[data-message-list]")!;
            const frames: string[] = [];
            const look = () => {
              const box = list.getBoundingClientRect();
              const rows = [...list.querySelectorAll<HTMLElement>("[role=option][data-thread-id]")].filter((r) => {
                const b = r.getBoundingClientRect();
                return b.bottom > box.top && b.top < box.bottom;
              });
              frames.push(rows.map((r) => `${r.dataset.threadId}@${Math.round(r.getBoundingClientRect().top - box.top)}`).join(" "));
              if (frames.length < 60) requestAnimationFrame(look);
              else done(frames);
            };
            requestAnimationFrame(() => {
              const field = document.querySelector<HTMLInputElement>("#tb-search")!;
              // As a key does it: React tracks the value the page last set.
              Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(field, text);
              field.dispatchEvent(new Event("input", { bubbles: true }));
              look();
            });
          }),
        text,
      );
    for (const text of ["Tema A", "Tema B"]) {
      await search.fill("");
      await expect.poll(() => s.page.locator("[role=option][data-thread-id]").count()).toBeGreaterThan(20);
      await s.page.locator("[data-message-list]").evaluate((el) => (el.scrollTop = 3000));
      await s.page.waitForTimeout(300);
      const frames = await framesOf(text);
      const before = frames[0];
      const shown = frames.findIndex((f) => f !== before);
      expect(shown, text).toBeGreaterThan(0);
      const last = frames[frames.length - 1];
      expect(last, text).not.toBe("");
      expect(
        frames.slice(shown).filter((f) => f !== last),
        text,
      ).toEqual([]);
    }
    expect(s.errors).toEqual([]);
    await s.close();
  });

  test("a slower answer for an earlier search text does not replace the newer one", async () => {
    const s = await open();
    await expect.poll(() => s.page.locator("[data-thread-id]").count()).toBe(5);
    await s.override("list_messages", [{ hold: true }, {}]);
    const search = s.page.locator("#tb-search");
    await search.fill("S");
    await expect.poll(() => s.held("list_messages")).toBe(1);
    await search.fill("Sąskaita");
    await expect.poll(() => s.page.locator("[data-thread-id]").count()).toBe(1);
    // The answer for "S" (four rows) comes last.
    await s.release("list_messages");
    await s.page.waitForTimeout(300);
    expect(await s.page.locator("[data-thread-id]").getAttribute("data-thread-id")).toBe("t7");
    expect(await s.page.locator("[data-thread-id]").count()).toBe(1);
    await s.close();
  });

  test("a notification's click opens its thread, in its own mailbox first", async () => {
    const s = await open();
    await expect.poll(() => s.page.locator("[data-thread-id]").count()).toBe(5);
    await s.emit("open-thread", { account_id: "main", thread_id: "t7" });
    await expect.poll(async () => (await s.calls("open_thread")).map((c) => c.args.threadId)).toEqual(["t7"]);
    await reader(s).waitFor();
    expect(await s.page.locator("main").innerText()).toContain("Sąskaita Nr. 42");
    expect(await s.calls("switch_account")).toEqual([]);

    await s.emit("open-thread", { account_id: "imap-1", thread_id: "ti1" });
    await expect.poll(async () => (await s.calls("open_thread")).map((c) => c.args.threadId)).toEqual(["t7", "ti1"]);
    const order = names(await s.calls()).filter((n) => n === "switch_account" || n === "open_thread");
    expect(order).toEqual(["open_thread", "switch_account", "open_thread"]);
    expect(await s.page.locator("aside").innerText()).toContain("aiste@imone.lt");
    await s.close();
  });

  test("a reader whose first reads fail still opens", async () => {
    const s = await open({ failReads: { path: "/assets/ThreadView-[^/]+\\.js$", times: 2 } });
    await s.page.locator('[data-thread-id="t7"]').click();
    await reader(s).waitFor();
    expect(await s.page.locator("main").innerText()).toContain("Sąskaita Nr. 42");
    await s.close();
  });

  test("a menu that opens a dialog leaves the page clickable", async () => {
    const s = await open();
    await s.page.getByRole("button", { name: "Pašto dėžutės" }).click();
    await s.page.getByRole("menuitem", { name: "Pridėti dėžutę…" }).click();
    await s.page.getByRole("dialog", { name: "Pridėti pašto dėžutę" }).waitFor();
    await s.page.keyboard.press("Escape");
    await expect.poll(() => s.page.getByRole("dialog").count()).toBe(0);
    // What a popup that closed badly leaves behind.
    await s.page.evaluate(() => (document.body.style.pointerEvents = "none"));
    await s.page.clock.runFor(2_000);
    await expect.poll(() => s.page.evaluate(() => document.body.style.pointerEvents), { timeout: 10_000 }).toBe("");
    await s.page.locator('[data-folder="trash"]').click();
    await expect.poll(() => s.page.locator("section h1").innerText()).toBe("Šiukšlinė");
    await s.close();
  });
});

describe("look", () => {
  test.each(["light", "dark"] as const)("the %s window", async (theme) => {
    const s = await open({ data: { prefs: { theme } } });
    await s.page.locator('[data-thread-id="t2"]').click();
    await s.page.getByText("Ačiū!").first().waitFor();
    mkdirSync(artifacts, { recursive: true });
    await s.page.screenshot({ path: join(artifacts, `main-window-${theme}.png`) });
    expect(await s.page.evaluate(() => document.documentElement.classList.contains("dark"))).toBe(theme === "dark");
    await s.close();
  });
});
