// @vitest-environment jsdom
import { afterEach, describe, expect, test } from "vitest";
import { localDay, startRecord, START_MARKUP_MAX, type StartData } from "./startCopy";

const data = {
  counts: { inbox_unread: 1, folders: {} },
  items: [],
  settings: {},
  accounts: { active: "main", accounts: [] },
  prefs: null,
  projects: [],
} as unknown as StartData;

function windowWith(inner: string) {
  document.body.innerHTML = `<div id="root">${inner}</div>`;
}

afterEach(() => {
  document.body.innerHTML = "";
  document.documentElement.classList.remove("dark");
});

describe("the copy of the window's start", () => {
  test("is the root's markup without the parts a first render cannot draw, escaped once", () => {
    windowWith(
      `<aside><b>Gautieji</b><div data-start-omit><b>Žymos</b></div></aside>` +
        `<div data-message-list><div role="option">Tema &lt;b&gt; &amp; kita</div></div>` +
        `<p><span data-start-omit title="Atnaujinta 12:03">Atnaujinta 12:03</span></p>`,
    );
    document.documentElement.classList.add("dark");
    const r = startRecord(data, "system")!;
    expect(r.markup).toBe(`<aside><b>Gautieji</b></aside><div data-message-list=""><div role="option">Tema &lt;b&gt; &amp; kita</div></div><p></p>`);
    expect(r).toMatchObject({
      data,
      theme: "system",
      dark: true,
      day: localDay(new Date()),
      width: window.innerWidth,
      height: window.innerHeight,
    });
    // The page itself is left as it is.
    expect(document.querySelectorAll("[data-start-omit]").length).toBe(2);
  });

  test.each([
    ["the list is scrolled", (list: HTMLElement) => (list.scrollTop = 88)],
    ["a dialog is open", () => document.body.insertAdjacentHTML("beforeend", `<div role="dialog">Nustatymai</div>`)],
    ["the copy is too large", (list: HTMLElement) => (list.textContent = "x".repeat(START_MARKUP_MAX))],
  ])("is not taken while %s", (_what, change) => {
    windowWith(`<div data-message-list><div role="option">Tema</div></div>`);
    change(document.querySelector<HTMLElement>("[data-message-list]")!);
    expect(startRecord(data, "light")).toBeNull();
  });

  test("is dated by the local day, as the list writes its dates", () => {
    expect(localDay(new Date(2026, 0, 5, 23, 59))).toBe("2026-01-05");
    expect(localDay(new Date(2026, 11, 18, 0, 0))).toBe("2026-12-18");
  });
});
