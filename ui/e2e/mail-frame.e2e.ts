// Hostile mail through the real mail frame: one message per row, opened in
// the reader with remote pictures blocked. Nothing may run (no flag set in
// the page or the frame), nothing may be fetched from the listener that
// stands for the internet, and neither the frame nor the page may navigate.
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { message } from "./fixture-core/data";
import { closeShared, openFixturePage, type FixtureSession } from "./fixture-core/session";
import { startHitCounter, type HitCounter } from "./hit-counter";

let net: HitCounter;
let s: FixtureSession;

const ROWS: [name: string, html: (o: string) => string][] = [
  ["script", () => `<p>a</p><script>top.__hit = 1; window.__hit = 1</script>`],
  ["remote script", (o) => `<p>a</p><script src="${o}/s.js"></script>`],
  ["onerror and onload", () => `<img src="x" onerror="top.__hit = 1"><body onload="top.__hit = 1"><p>a</p></body>`],
  ["svg onload", () => `<svg onload="top.__hit = 1" width="10" height="10"><circle r="4" cx="5" cy="5"/></svg>`],
  ["javascript link", () => `<a id="x" href="javascript:top.__hit = 1">spausk</a>`],
  ["data link", () => `<a id="x" href="data:text/html,<script>top.__hit=1</script>">spausk</a>`],
  ["meta refresh", (o) => `<head><meta http-equiv="refresh" content="0;url=${o}/refresh"></head><p>a</p>`],
  ["form", (o) => `<form action="${o}/form" method="get"><input name="q" value="1"><button id="x">siųsti</button></form>`],
  ["iframe", (o) => `<iframe src="${o}/frame.html"></iframe><p>a</p>`],
  ["object and embed", (o) => `<object data="${o}/obj.html"></object><embed src="${o}/embed.html"><p>a</p>`],
  ["base href", (o) => `<head><base href="${o}/"></head><img src="base.png"><a id="x" href="rel.html">r</a>`],
  ["remote img", (o) => `<img src="${o}/img.png">`],
  ["srcset", (o) => `<img srcset="${o}/srcset.png 2x">`],
  ["background attribute", (o) => `<table background="${o}/bg.png"><tr><td>a</td></tr></table>`],
  ["css url()", (o) => `<div style="background:url('${o}/css.png');height:20px">a</div>`],
  ["@import", (o) => `<style>@import url(${o}/import.css); @import "${o}/import2.css";</style><p>a</p>`],
  ["link stylesheet", (o) => `<head><link rel="stylesheet" href="${o}/link.css"></head><p>a</p>`],
  ["video poster and source", (o) => `<video poster="${o}/poster.png" autoplay><source src="${o}/v.mp4"></video>`],
  ["cover the page", () => `<div style="position:fixed;inset:0;z-index:2147483647;background:red">uždengta</div>`],
];

beforeAll(async () => {
  net = await startHitCounter();
  const messages = ROWS.map(([name, html], i) =>
    message({
      id: `h${i}`,
      thread_id: `ht${i}`,
      from_addr: "Piktavalis <blogas@pavyzdys.lt>",
      subject: `Pavojingas ${i}: ${name}`,
      snippet: name,
      body_html: html(net.origin),
      internal_date: Date.UTC(2026, 11, 16, 7, 0) - i * 60_000,
      labels: "INBOX",
    }),
  );
  s = await openFixturePage({ data: { messages, prefs: { remoteImages: "ask" } } });
});

afterAll(async () => {
  await s?.close();
  await closeShared();
  await net?.close();
});

describe("hostile mail in the mail frame", () => {
  test.each(ROWS.map(([name], i) => [name, i] as const))("%s", async (name, i) => {
    const { page } = s;
    const pageUrl = page.url();
    const linksBefore = (await s.calls("open_link")).length;
    await page.locator(`[data-thread-id="ht${i}"]`).click();
    const frame = page.locator('iframe[title="laiškas"]');
    await frame.waitFor();
    expect(await frame.getAttribute("sandbox")).toBe("allow-same-origin");
    await page.waitForFunction(
      () => document.querySelector<HTMLIFrameElement>('iframe[title="laiškas"]')?.contentDocument?.readyState === "complete",
    );
    // The frame's document is written by the page, never loaded: its address stays what it was.
    const frameUrl = await page.evaluate(() => document.querySelector<HTMLIFrameElement>('iframe[title="laiškas"]')!.contentWindow!.location.href);
    const link = page.frameLocator('iframe[title="laiškas"]').locator("#x");
    if (await link.count()) await link.click();
    await page.waitForTimeout(600);

    const state = await page.evaluate(() => {
      const f = document.querySelector<HTMLIFrameElement>('iframe[title="laiškas"]')!;
      const w = f.contentWindow as (Window & { __hit?: number }) | null;
      const bar = document.querySelector('[role="toolbar"]')!.getBoundingClientRect();
      const atToolbar = document.elementFromPoint(bar.left + 10, bar.top + bar.height / 2);
      return {
        pageFlag: (window as Window & { __hit?: number }).__hit ?? null,
        frameFlag: w?.__hit ?? null,
        frameUrl: w?.location.href ?? null,
        toolbarOnTop: Boolean(atToolbar?.closest('[role="toolbar"]')),
      };
    });
    expect(state).toEqual({ pageFlag: null, frameFlag: null, frameUrl, toolbarOnTop: true });
    expect(page.url()).toBe(pageUrl);
    expect(net.hits).toEqual([]);
    // A relative link goes to the core as written (which refuses it), never resolved against <base>.
    const opened = (await s.calls("open_link")).slice(linksBefore).map((c) => c.args.url);
    expect(opened).toEqual(name === "base href" ? ["rel.html"] : []);
  });

  test("a remote picture loads only after Rodyti, and then nothing else does", async () => {
    const { page } = s;
    const i = ROWS.findIndex(([n]) => n === "remote img");
    await page.locator(`[data-thread-id="ht${i}"]`).click();
    await page.getByText("Paveikslėliai iš interneto užblokuoti").waitFor();
    await page.getByRole("button", { name: "Rodyti" }).click();
    await expect.poll(() => net.hits).toEqual(["/img.png"]);
    net.hits.length = 0;
    const j = ROWS.findIndex(([n]) => n === "script");
    await page.locator(`[data-thread-id="ht${j}"]`).click();
    await page.waitForTimeout(300);
    expect(await page.evaluate(() => (window as Window & { __hit?: number }).__hit ?? null)).toBeNull();
  });

  // What the sanitiser might miss, the frame's own policy still stops: a
  // picture put into the written document afterwards loads only once Rodyti
  // has given the frame the looser policy.
  test("the frame's policy holds whatever reaches its document", async () => {
    const { page } = s;
    const i = ROWS.findIndex(([n]) => n === "remote img");
    const insert = (name: string) =>
      page.evaluate(
        ([origin, file]) => {
          const doc = document.querySelector<HTMLIFrameElement>('iframe[title="laiškas"]')!.contentDocument!;
          const img = doc.createElement("img");
          img.src = `${origin}/${file}`;
          doc.body.append(img);
        },
        [net.origin, name],
      );
    await page.locator(`[data-thread-id="ht${i + 1}"]`).click();
    await page.locator(`[data-thread-id="ht${i}"]`).click();
    await page.getByText("Paveikslėliai iš interneto užblokuoti").waitFor();
    net.hits.length = 0;
    await insert("late.png");
    await page.waitForTimeout(500);
    expect(net.hits).toEqual([]);
    await page.getByRole("button", { name: "Rodyti" }).click();
    await expect.poll(() => net.hits).toEqual(["/img.png"]);
    await insert("late-shown.png");
    await expect.poll(() => net.hits).toEqual(["/img.png", "/late-shown.png"]);
  });
});
