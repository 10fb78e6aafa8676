// The reader's and the list's speed over the fixture core, in Debian's
// chromium: opening a thread of 20 messages (the last one expanded, HTML
// with pictures) until it is painted, and scrolling the list through 1,000
// threads with its paging. Prints figures; not a test.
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
const messages = [...defaultFixtures().messages, ...longThread(), ...manyThreads(1000)];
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

// Scrolling: the list moved down by 120 px a frame until it holds all the
// threads and stands at its end; the frames drawn and the long tasks seen.
await s.page.locator("[data-thread-id]").first().click();
const scroll = await s.page.evaluate(async (want) => {
  const first = document.querySelector("[data-thread-id]");
  let box = first.parentElement;
  while (box && !(box.scrollHeight > box.clientHeight && getComputedStyle(box).overflowY !== "visible")) box = box.parentElement;
  const long = [];
  const obs = new PerformanceObserver((l) => long.push(...l.getEntries().map((e) => e.duration)));
  obs.observe({ type: "longtask" });
  const t0 = performance.now();
  let frames = 0;
  let worstGap = 0;
  let last = t0;
  for (;;) {
    await new Promise((r) => requestAnimationFrame(r));
    const now = performance.now();
    worstGap = Math.max(worstGap, now - last);
    last = now;
    frames++;
    box.scrollTop += 120;
    const rows = document.querySelectorAll("[data-thread-id]").length;
    if (rows >= want && box.scrollTop + box.clientHeight >= box.scrollHeight - 1) break;
    if (now - t0 > 120_000) break;
  }
  obs.disconnect();
  const ms = performance.now() - t0;
  return { rows: document.querySelectorAll("[data-thread-id]").length, ms, frames, worstGap, long };
}, 1000 + defaultFixtures().messages.length - 3);
console.log(
  `scroll the list through ${scroll.rows} rows  ${(scroll.ms / 1000).toFixed(1)} s, ${((scroll.frames * 1000) / scroll.ms).toFixed(1)} frames/s, worst frame ${scroll.worstGap.toFixed(1)} ms, ` +
    `long tasks ${scroll.long.length} (longest ${scroll.long.length ? Math.max(...scroll.long).toFixed(0) : 0} ms) (goal 60 frames/s, none over 50 ms)`,
);
console.log(`list pages asked for: ${(await s.calls("list_messages")).length}, fill_folder calls: ${(await s.calls("fill_folder")).length}`);

await s.close();
await closeShared();
await vite.close();
