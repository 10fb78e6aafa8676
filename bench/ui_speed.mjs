// The interface's speed on a large mailbox: the real core (the browser
// transport) on a store of 100,000 messages, driven in Debian's chromium.
// Prints figures; not a test.
//
//   node bench/ui_speed.mjs BUILD_DIR [STORE_DIR]
//
// STORE_DIR holds the main store; when it has none, bench_store builds one
// there first (a few minutes). Take the figures from a build without the
// sanitizers: their shadow memory and checks swamp both time and PSS.
import { treePss as treePssOf } from "./proc_tree.mjs";
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(join(here, "..", "ui", "package.json"));
const { chromium } = require("playwright-core");

const build = process.argv[2];
if (!build) {
  console.error("usage: node bench/ui_speed.mjs BUILD_DIR [STORE_DIR]");
  process.exit(2);
}
const store = process.argv[3] ?? join(tmpdir(), "tb-ui-speed-store");
if (!existsSync(join(store, "selvas.sqlite3"))) {
  console.log(`building the store in ${store} …`);
  execFileSync(join(build, "bench_store"), ["--dir", store], { stdio: ["ignore", "ignore", "inherit"] });
}

const treePss = (root) => treePssOf(root).total;

const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const home = mkdtempSync(join(tmpdir(), "tb-ui-speed-"));
function startTransport() {
  const child = spawn(join(build, "tarnbell_browser"), ["--data-dir", store], {
    env: { ...process.env, HOME: home, ASAN_OPTIONS: "detect_leaks=0" },
    stdio: ["pipe", "pipe", "inherit"],
  });
  const url = new Promise((r) => createInterface({ input: child.stdout }).once("line", (l) => r(JSON.parse(l).url)));
  return { child, url };
}
const stopTransport = (t) => {
  t.child.stdin.end();
  return new Promise((r) => t.child.once("exit", r));
};
const browser = await chromium.launch({
  executablePath: "/usr/bin/chromium",
  headless: true,
  args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
});
// Once: the settings without which the window shows the settings screen.
{
  const t = startTransport();
  const page = await browser.newPage();
  await page.goto(await t.url);
  await page.evaluate(() =>
    window.__TB_SHELL__.invoke("save_settings", {
      input: { google_client_id: "bench.apps.googleusercontent.com", ai_provider: "claude_code", model: "", user_name: "", signature: "", summary_lang: "lietuvių" },
    }),
  );
  await page.close();
  await stopTransport(t);
}
const context = await browser.newContext({ locale: "lt-LT", timezoneId: "Europe/Vilnius", viewport: { width: 1320, height: 820 } });
const page = await context.newPage();
const started = performance.now();
const transport = startTransport();
const url = await transport.url;
const loading = performance.now();
await page.goto(url);
await page.locator("[data-thread-id]").first().waitFor({ timeout: 60_000 });
const firstList = performance.now();
await page.waitForTimeout(1500);

// From here on, the answers of the core (fetches of the transport), with
// the time of the frame after each: the shell object itself is frozen.
await page.evaluate(() => {
  const log = (window.__answers = []);
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) {
      if (!e.name.includes("/__tarnbell/message")) continue;
      const entry = { start: e.startTime, done: e.responseEnd };
      log.push(entry);
      requestAnimationFrame(() => requestAnimationFrame(() => (entry.painted = performance.now())));
    }
  }).observe({ type: "resource" });
});

// Search as you type: the time from each key to its list painted.
await page.locator("#tb-search").focus();
const keyTimes = [];
const renderTimes = [];
for (const word of ["sus", "zebr"]) {
  for (const ch of word) {
    const t0 = await page.evaluate(() => performance.now());
    await page.keyboard.type(ch);
    // A keystroke reloads: counts, then the rows.
    await page.waitForFunction((t) => window.__answers.filter((a) => a.start >= t && a.painted).length >= 2, t0, { timeout: 180_000 });
    const last = await page.evaluate((t) => window.__answers.filter((a) => a.start >= t)[1], t0);
    keyTimes.push(last.painted - t0);
    renderTimes.push(last.painted - last.done);
  }
  await page.locator("#tb-search").fill("");
  await page.waitForTimeout(300);
}
await page.waitForTimeout(2000);
const pss = treePss(transport.child.pid) + treePss(browser.process?.()?.pid ?? 0);

console.log(`search keystroke to list painted median ${median(keyTimes).toFixed(1)} ms, worst ${Math.max(...keyTimes).toFixed(1)} ms (goal ≤ 100)`);
console.log(`answer to rows painted           median ${median(renderTimes).toFixed(1)} ms (goal ≤ 16)`);
console.log(`PSS at idle, transport + chromium ${(pss / 1024).toFixed(0)} MB (the desktop program's own tree differs: WebKitGTK)`);

await browser.close();
await stopTransport(transport);
rmSync(home, { recursive: true, force: true });
