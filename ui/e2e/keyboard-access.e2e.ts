// The main window for keyboard and screen-reader users, over the fixture
// core: Tab reaches the message list as one stop, j/k move the focus with the
// selection, each row is named in parts with its states, every stop shows
// the focus ring, and axe finds no serious violation in the main views.
import { createRequire } from "node:module";
import { mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, describe, expect, test } from "vitest";
import { closeShared, openFixturePage, type FixtureSession, type FixtureSessionOptions } from "./fixture-core/session";

afterAll(closeShared);

const artifacts = join(import.meta.dirname, "..", "..", "test-artifacts", "ui", "keyboard");
const axeSource = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

async function open(options: FixtureSessionOptions = {}): Promise<FixtureSession> {
  const s = await openFixturePage(options);
  await s.page.getByRole("button", { name: /Gautieji/ }).waitFor();
  await expect.poll(() => s.page.locator("[data-thread-id]").count()).toBe(5);
  return s;
}

interface Focused {
  role: string | null;
  label: string | null;
  name: string;
  selected: string | null;
  ring: boolean;
  inPage: boolean;
}

// What has the focus: its role, accessible name (label, else text), and
// whether the kit's ring or an outline marks it.
function focused(s: FixtureSession): Promise<Focused> {
  return s.page.evaluate(() => {
    const el = document.activeElement as HTMLElement | null;
    if (!el || el === document.body) return { role: null, label: null, name: "", selected: null, ring: false, inPage: false };
    const css = getComputedStyle(el);
    const ring = /\d+px/.test(css.boxShadow) && css.boxShadow !== "none";
    const outline = css.outlineStyle !== "none" && parseFloat(css.outlineWidth) > 0;
    return {
      role: el.getAttribute("role") ?? el.tagName.toLowerCase(),
      label: el.getAttribute("aria-label"),
      name: (el.getAttribute("aria-label") ?? el.querySelector(".sr-only")?.textContent ?? el.getAttribute("title") ?? el.innerText ?? "")
        .trim()
        .slice(0, 80),
      selected: el.getAttribute("aria-selected"),
      ring: ring || outline,
      inPage: true,
    };
  });
}

async function tabTo(s: FixtureSession, match: (f: Focused) => boolean, limit = 60): Promise<Focused> {
  for (let i = 0; i < limit; ++i) {
    await s.page.keyboard.press("Tab");
    const f = await focused(s);
    if (match(f)) return f;
  }
  throw new Error("never reached");
}

describe("the message list for the keyboard", () => {
  test("Tab enters the list at one row; j and k move the focus and the selection together", async () => {
    const s = await open();
    const row = await tabTo(s, (f) => f.role === "option");
    expect(row.name).toMatch(/^[^,]+, [^,]+, [^,]+/);
    expect(row.ring).toBe(true);
    // The list is one stop: the next Tab leaves it.
    await s.page.keyboard.press("Tab");
    expect((await focused(s)).role).not.toBe("option");
    await s.page.keyboard.press("Shift+Tab");
    const back = await focused(s);
    expect(back.name).toBe(row.name);

    await s.page.keyboard.press("j");
    await expect.poll(async () => (await focused(s)).selected).toBe("true");
    const first = await focused(s);
    await s.page.keyboard.press("j");
    await expect.poll(async () => (await focused(s)).name).not.toBe(first.name);
    const second = await focused(s);
    expect(second.role).toBe("option");
    expect(second.selected).toBe("true");
    expect(await s.page.locator('[role="option"][aria-selected="true"]').count()).toBe(1);
    await s.page.keyboard.press("k");
    await expect.poll(async () => (await focused(s)).name).toBe(first.name);
    expect(s.errors).toEqual([]);
    await s.close();
  });

  test("an unread row says so in its name, as the accessibility tree gives it", async () => {
    const s = await open();
    // The inbox of the fixture holds one unread thread among five.
    const names = await s.page.locator('[role="option"]').evaluateAll((rows) => rows.map((r) => r.textContent ?? ""));
    const snapshot = await s.page.locator('[role="listbox"]').ariaSnapshot();
    expect(names.filter((n) => n.includes("neskaitytas")).length).toBe(1);
    expect(snapshot).toMatch(/option ".+, neskaitytas/);
    await s.close();
  });
});

describe("focus is visible", () => {
  test.each(["light", "dark"] as const)("every Tab stop of the %s window shows the ring", async (theme) => {
    const s = await open({ data: { prefs: { theme } } });
    mkdirSync(artifacts, { recursive: true });
    const seen: string[] = [];
    const unmarked: string[] = [];
    for (let i = 0; i < 40; ++i) {
      await s.page.keyboard.press("Tab");
      const f = await focused(s);
      if (!f.inPage) break;  // past the last stop
      const key = `${f.role}:${f.name}`;
      if (seen.includes(key)) break;  // round again
      seen.push(key);
      if (!f.ring) unmarked.push(key);
      await s.page.screenshot({ path: join(artifacts, `${theme}-${String(i).padStart(2, "0")}.png`) });
    }
    expect(seen.length).toBeGreaterThan(10);
    expect(unmarked).toEqual([]);
    await s.close();
  });
});

describe("axe", () => {
  async function serious(s: FixtureSession): Promise<string[]> {
    await s.page.evaluate(axeSource);
    const found = await s.page.evaluate(async () => {
      const axe = (window as unknown as { axe: { run: (c: Document, o: object) => Promise<{ violations: { id: string; impact: string; nodes: { target: string[] }[] }[] }> } }).axe;
      const r = await axe.run(document, { resultTypes: ["violations"] });
      return r.violations
        .filter((v) => v.impact === "serious" || v.impact === "critical")
        .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).slice(0, 3).join(" | ")}`);
    });
    return found;
  }

  test.each(["light", "dark"] as const)("the main window, a thread open, and compose (%s)", async (theme) => {
    const s = await open({ data: { prefs: { theme } } });
    expect(await serious(s)).toEqual([]);
    await s.page.locator("[data-thread-id]").first().click();
    await s.page.getByRole("button", { name: /Atsakyti/ }).first().waitFor();
    expect(await serious(s)).toEqual([]);
    await s.page.keyboard.press("Escape");
    await s.page.keyboard.press("c");
    await s.page.getByRole("button", { name: /^Siųsti/ }).first().waitFor();
    expect(await serious(s)).toEqual([]);
    await s.close();
  });
});
