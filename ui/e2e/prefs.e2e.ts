import { afterAll, describe, expect, test } from "vitest";
import { closeShared, openFixturePage, type FixtureSessionOptions } from "./fixture-core/session";

afterAll(closeShared);

// Records, once the interface first draws into #root, whether the dark class was already set.
const firstPaintProbe = `
  new MutationObserver((_, obs) => {
    const root = document.getElementById("root");
    if (root && root.childNodes.length > 0) {
      window.__darkAtFirstPaint = document.documentElement.classList.contains("dark");
      obs.disconnect();
    }
  }).observe(document, { childList: true, subtree: true });
`;

async function open(options: FixtureSessionOptions) {
  const s = await openFixturePage(options);
  return s;
}

const dark = (s: Awaited<ReturnType<typeof open>>) =>
  s.page.evaluate(() => document.documentElement.classList.contains("dark"));
const storedTheme = (s: Awaited<ReturnType<typeof open>>) => s.page.evaluate(() => localStorage.getItem("theme"));

describe("preferences and theme", () => {
  test.each<[string, FixtureSessionOptions, boolean, boolean, string | null]>([
    // name, options, dark at first paint, dark after the record arrived, stored theme
    ["nothing stored anywhere, light system", {}, false, false, "system"],
    ["nothing stored, dark system", { colorScheme: "dark" }, true, true, "system"],
    // The record decides once it arrives: an empty one means the default, "system".
    ["local copy dark, record empty", { storage: { theme: "dark" } }, true, false, "system"],
    ["local copy light, record dark", { storage: { theme: "light" }, data: { prefs: { theme: "dark" } } }, false, true, "dark"],
    ["local copy unreadable word", { storage: { theme: "sepia" }, colorScheme: "dark" }, true, true, "system"],
    ["the record cannot be read", { storage: { theme: "dark" }, overrides: { get_prefs: { reject: "DB klaida: x" } } }, true, true, "dark"],
  ])("%s", async (_name, options, atFirstPaint, after, stored) => {
    const s = await open(options);
    await s.page.addInitScript({ content: firstPaintProbe });
    await s.page.reload();
    await expect.poll(() => s.page.evaluate(() => (window as unknown as { __darkAtFirstPaint?: boolean }).__darkAtFirstPaint)).toBe(atFirstPaint);
    await expect.poll(() => s.calls("get_prefs").then((c) => c.length)).toBe(1);
    await expect.poll(() => dark(s)).toBe(after);
    expect(await storedTheme(s)).toBe(stored);
    // Reading the record never writes it back.
    expect(await s.calls("save_prefs")).toEqual([]);
    await s.close();
  });

  test("theme system follows the system while the page runs; light ignores it", async () => {
    const s = await open({ data: { prefs: { theme: "system" } } });
    await expect.poll(() => s.calls("get_prefs").then((c) => c.length)).toBe(1);
    expect(await dark(s)).toBe(false);
    await s.page.emulateMedia({ colorScheme: "dark" });
    await expect.poll(() => dark(s)).toBe(true);
    await s.page.emulateMedia({ colorScheme: "light" });
    await expect.poll(() => dark(s)).toBe(false);
    await s.close();

    const fixed = await open({ data: { prefs: { theme: "light" } } });
    await expect.poll(() => storedTheme(fixed)).toBe("light");
    await fixed.page.emulateMedia({ colorScheme: "dark" });
    await fixed.page.waitForTimeout(100);
    expect(await dark(fixed)).toBe(false);
    await fixed.close();
  });
});
