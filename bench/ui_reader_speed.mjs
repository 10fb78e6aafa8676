// The reader's and the list's speed over the fixture core, in Debian's
// chromium: opening a thread of 20 messages (the last one expanded, HTML
// with pictures) until it is painted, and scrolling the list with its first
// pages and with 10,000 threads. Prints figures; not a test.
//
//   node bench/ui_reader_speed.mjs
//
// The fixture core answers at once, inside the page: the open times are
// the interface's own work after the core's answer.
import { dirname, join } from "node:path";
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const uiDir = join(here, "..", "ui");
const require = createRequire(join(uiDir, "package.json"));
const { createServer } = require("vite");

// The fixture core's own modules, loaded as they are (TypeScript) through vite.
const vite = await createServer({ root: uiDir, configFile: false, logLevel: "silent", server: { middlewareMode: true }, appType: "custom" });
const { openFixturePage, closeShared } = await vite.ssrLoadModule("/e2e/fixture-core/session.ts");
const { FIXTURE_NOW, defaultFixtures, message } = await vite.ssrLoadModule("/e2e/fixture-core/data.ts");

const MIN = 60_000;
const PIXELS = 6;
const PIXEL = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";

function longThread() {
  const out = [];
  for (let i = 0; i < 20; i++) {
    const pictures = Array.from({ length: PIXELS }, (_, k) => `<img src="cid:p${i}-${k}@bench" width="120" height="80" alt="">`).join("");
    const paragraphs = Array.from({ length: 12 }, (_, k) => `<p>Pastraipa ${k + 1} apie projekto eigą, terminus ir biudžetą.</p>`).join("");
    out.push(
      message({
        id: `long-${i}`,
        thread_id: "long",
        from_addr: i % 2 ? "Aistė Petraitė <aiste@tarnbell.lt>" : "Rūta Kazlauskienė <ruta@imone.lt>",
        subject: "Projekto eiga",
        snippet: `Žinutė ${i + 1}`,
        body_text: `Žinutė ${i + 1}\n\n${"Pastraipa apie projekto eigą. ".repeat(40)}`,
        body_html: `<div><h2>Žinutė ${i + 1}</h2>${paragraphs}${pictures}<blockquote>Ankstesnis laiškas</blockquote></div>`,
        internal_date: FIXTURE_NOW - (20 - i) * MIN,
        labels: "INBOX",
        attachments: Array.from({ length: PIXELS }, (_, k) => ({
          attachment_id: `data:${PIXEL}`,
          filename: `p${k}.png`,
          mime_type: "image/png",
          size: 68,
          content_id: `p${i}-${k}@bench`,
        })),
      }),
    );
  }
  return out;
}

function manyThreads(n) {
  return Array.from({ length: n }, (_, i) =>
    message({
      id: `row-${i}`,
      thread_id: `row-${i}`,
      from_addr: `Siuntėjas ${i} <s${i}@pavyzdys.lt>`,
      subject: `Laiškas nr. ${i}`,
      snippet: `Trumpas laiško nr. ${i} turinys`,
      body_text: `Laiškas nr. ${i}`,
      internal_date: FIXTURE_NOW - (30 + i) * MIN,
      labels: "INBOX",
    }),
  );
}

const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const messages = [...defaultFixtures().messages, ...longThread(), ...manyThreads(10_100)];
const s = await openFixturePage({ clock: false, data: { messages } });
await s.page.locator('[data-thread-id="long"]').waitFor();

// Opening: from the click to the frame of the last message loaded with all
// its pictures decoded, and the frame after that painted.
const openTimes = [];
for (let round = 0; round < 7; round++) {
  await s.page.locator("[data-thread-id]").nth(round % 2 ? 2 : 3).click();
  await s.page.locator("article[data-message-id]").first().waitFor();
  await s.page.waitForTimeout(200);
  const ms = await s.page.evaluate(async () => {
    const t0 = performance.now();
    document.querySelector('[data-thread-id="long"]').click();
    for (;;) {
      await new Promise((r) => requestAnimationFrame(r));
      const card = document.querySelector('article[data-message-id="long-19"]');
      const doc = card?.querySelector("iframe")?.contentDocument;
      const imgs = doc ? [...doc.images] : [];
      if (imgs.length > 0 && imgs.every((i) => i.complete && i.naturalWidth > 0 && i.src.startsWith("data:"))) break;
      if (performance.now() - t0 > 10_000) return NaN;
    }
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    return performance.now() - t0;
  });
  openTimes.push(ms);
}
const measured = openTimes.slice(1); // the first open warms the caches
console.log(`open a 20-message thread until painted  median ${median(measured).toFixed(1)} ms, worst ${Math.max(...measured).toFixed(1)} ms (goal ≤ 150)`);

// Scrolling: 60 frames down by 120 px and 60 back up, over the first
// rows, once with the list holding its first pages and once after paging
// on to 10,000 rows; the time between frames and the long tasks seen. The
// list draws only the rows near its viewport, so the two should match.
await s.page.locator("[data-thread-id]").first().click();
// The rows listed: the length each row tells, else (a list that draws every row) the rows drawn.
const listLength = () =>
  s.page.evaluate(() => Number(document.querySelector('[role="option"][aria-setsize]')?.getAttribute("aria-setsize") ?? document.querySelectorAll("[data-thread-id]").length));
const scrollFrames = () =>
  s.page.evaluate(async () => {
    const box = document.querySelector('[role="listbox"][aria-label="Laiškai"]');
    box.scrollTop = 0;
    await new Promise((r) => setTimeout(r, 300));
    const long = [];
    const obs = new PerformanceObserver((l) => long.push(...l.getEntries().map((e) => e.duration)));
    obs.observe({ type: "longtask" });
    const gaps = [];
    let last = performance.now();
    for (let i = 0; i < 120; i++) {
      await new Promise((r) => requestAnimationFrame(r));
      const now = performance.now();
      gaps.push(now - last);
      last = now;
      box.scrollTop += i < 60 ? 120 : -120;
    }
    obs.disconnect();
    return { gaps, long, drawn: document.querySelectorAll("[data-thread-id]").length };
  });
const report = (name, r, rows) => {
  const sorted = [...r.gaps].sort((a, b) => a - b);
  const p95 = sorted[Math.floor(sorted.length * 0.95)];
  console.log(
    `scroll with ${rows} rows listed (${r.drawn} drawn)  median frame ${median(r.gaps).toFixed(1)} ms, p95 ${p95.toFixed(1)} ms, worst ${sorted.at(-1).toFixed(1)} ms, ` +
      `long tasks ${r.long.length} (longest ${r.long.length ? Math.max(...r.long).toFixed(0) : 0} ms) [${name}]`,
  );
  return median(r.gaps);
};
const fewRows = await listLength();
const few = report("first pages", await scrollFrames(), fewRows);
// Paging on: the list's end brought into view until it holds 10,000 rows.
const pagingStart = performance.now();
while ((await listLength()) < 10_000 && performance.now() - pagingStart < 240_000) {
  await s.page.evaluate(() => {
    const box = document.querySelector('[role="listbox"][aria-label="Laiškai"]');
    box.scrollTop = box.scrollHeight;
  });
  await s.page.waitForTimeout(30);
}
const manyRows = await listLength();
const many = report("after paging", await scrollFrames(), manyRows);
console.log(`median frame with ${manyRows} rows / with ${fewRows} rows: ${(many / few).toFixed(2)}× (goal ≤ 1.3, no frame over 50 ms)`);
console.log(`list pages asked for: ${(await s.calls("list_messages")).length}, fill_folder calls: ${(await s.calls("fill_folder")).length}`);

await s.close();
await closeShared();
await vite.close();
