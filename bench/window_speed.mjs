// The program's speed and memory in its real window: the Release build on a
// store of N messages under Xvfb (software rendering), against the web
// engine's floor in the same run: WebKitGTK's MiniBrowser opening a static
// page of 100 rows placed where the list's rows are, drawn as the program
// draws on a machine without a GPU (no compositing), in a window of the
// program's size and with its page process in the engine's sandbox, as the
// program's is; each key's echo in the search field against the same keys
// typed into a plain text field of MiniBrowser's. Prints figures; not a test.
//
//   node bench/window_speed.mjs BUILD_DIR [--messages 20000,100000] [--refill 1000000] [--stores DIR]
//                              [--first-sync 20000] [--starts 3] [--quick] [--program FILE]
//
// --refill N also types in the search field of a store of N messages whose
// substring index is dropped before the start, as an upgrade leaves it, so
// that the program fills it again meanwhile.
//
// --first-sync N types in the search field of a new IMAP mailbox whose
// inbox holds N messages on the test Dovecot (bench/imap_mailbox.mjs), from
// the program's first start with it on, scrolling the list to its end before
// each word so that the list's paging fetches and writes older mail while
// the keys come. Needs root in a private network namespace:
//   unshare --net bash -c 'ip link set lo up; taskset -c 10-12 node bench/window_speed.mjs build/rel --messages "" --first-sync 20000'
//
// Pin it to the cores to measure on, e.g. taskset -c 11-14 (4) or 11-12 (2);
// every figure is printed with the load and the cores it had.
//
// BUILD_DIR is a Release build with the benchmarks (tarnbell, bench_store);
// --program runs another build of the program (e.g. an earlier one) instead.
// Stores are made once by bench_store in DIR (default /tmp/tb-window-stores)
// and kept for later runs. Paints are found by watching the screen
// (bench/screen_watch.c, built here with cc and libX11); keys are sent with
// xdotool. --quick skips the 60 s idle and the 20 s after the opens.
import { addAccount, signedIn, startMailbox, storedMessages } from "./imap_mailbox.mjs";
import { treeAlonePss, treePss as treePssOf } from "./proc_tree.mjs";
import { execFileSync, spawn, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { availableParallelism, loadavg, tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";
const WIDTH = 1320;
const HEIGHT = 820;

function options(argv) {
  const o = { build: null, program: null, messages: [20000, 100000], refill: [], firstSync: [], stores: "/tmp/tb-window-stores", starts: 3, quick: false };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === "--messages") o.messages = argv[++i].split(",").filter(Boolean).map(Number);
    else if (a === "--refill") o.refill = argv[++i].split(",").filter(Boolean).map(Number);
    else if (a === "--first-sync") o.firstSync = argv[++i].split(",").filter(Boolean).map(Number);
    else if (a === "--stores") o.stores = argv[++i];
    else if (a === "--starts") o.starts = Number(argv[++i]);
    else if (a === "--quick") o.quick = true;
    else if (a === "--program") o.program = argv[++i];
    else if (!o.build) o.build = a;
    else throw new Error(`unknown argument ${a}`);
  }
  if (!o.build) {
    console.error("usage: node bench/window_speed.mjs BUILD_DIR [--messages 20000,100000] [--refill 1000000] [--first-sync 20000] [--stores DIR] [--starts 3] [--quick]");
    process.exit(2);
  }
  o.program ??= join(o.build, "tarnbell");
  return o;
}
const opt = options(process.argv.slice(2));
const work = mkdtempSync(join(tmpdir(), "tb-window-"));
const nowMs = () => Number(process.hrtime.bigint()) / 1e6; // the monotonic clock, as screen_watch's
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// Over the figures seen: a paint not seen in time is counted apart, not as a number.
const seen = (v) => v.filter(Number.isFinite).sort((a, b) => a - b);
const median = (v) => pct(v, 0.5);
const pct = (v, p) => {
  const s = seen(v);
  return s.length ? s[Math.min(s.length - 1, Math.floor(s.length * p))] : NaN;
};
const missed = (v) => (v.length - seen(v).length ? `, ${v.length - seen(v).length} not seen in time` : "");
const ms = (v) => `${Math.round(v)} ms`;
// The load and the cores the figures beside it were measured with.
const where = () => {
  const load = loadavg().map((l) => l.toFixed(2));
  return `[load ${load.join(" ")}, ${availableParallelism()} cores]`;
};
const mb = (kb) => `${Math.round(kb / 1024)} MB`;

// ---- the screen, its watcher and the keyboard
const watcherBin = join(work, "screen_watch");
execFileSync("cc", ["-O2", "-o", watcherBin, join(here, "screen_watch.c"), "-lX11", "-lXext"]);

let display = 90;
while (existsSync(`/tmp/.X${display}-lock`)) display++;
const DISPLAY = `:${display}`;
// -noreset: a server that resets when its last client leaves drops a window
// still opening the display (between two starts, after a short xdotool run).
const xvfb = spawn("Xvfb", [DISPLAY, "-noreset", "-screen", "0", `${WIDTH}x${HEIGHT}x24`, "-nolisten", "tcp"], { stdio: "ignore" });
for (let i = 0; i < 100 && !existsSync(`/tmp/.X11-unix/X${display}`); i++) await sleep(50);

// Rectangles watched: the list's first rows, the whole list, the reader's top.
// The list's ends short of its overlay scrollbar (the reader's likewise),
// which fades in and out for most of a second after the list changes; its
// fading reaches 12 px into the rows' right padding, where the dates end.
// Each phase watches only what it times: the watcher shares the program's cores.
// The search field's text: its caret does not blink in the program's window
// (the home's GTK settings), so each change there is a key's echo.
const RECTS = {
  field: [258, 60, 320, 24],
  firstRows: [240, 150, 340, 80],
  list: [222, 130, 350, 650],
  reader: [610, 0, 700, 260],
};
function watch(...names) {
  const child = spawn(watcherBin, ["4", ...names.map((n) => RECTS[n].join(","))], {
    env: { ...process.env, DISPLAY },
    stdio: ["pipe", "pipe", "inherit"],
  });
  const events = [];
  createInterface({ input: child.stdout }).on("line", (l) => {
    const [t, i, hash, dark] = l.split(" ");
    events.push({ t: Number(t), rect: names[Number(i)], hash, dark: Number(dark) });
  });
  return { events, stop: () => child.stdin.end() };
}
const key = (...keys) => {
  spawnSync("xdotool", ["key", "--delay", "0", ...keys], { env: { ...process.env, DISPLAY } });
  return nowMs();
};
const type = (text, delay) => {
  spawnSync("xdotool", ["type", "--delay", String(delay), text], { env: { ...process.env, DISPLAY } });
  return nowMs();
};

// The first moment a rectangle shows text after `from`: enough dark pixels,
// but not most of them (a window not yet painted is black).
function firstInk(events, rect, from, minDark = 300) {
  const [, , w, h] = RECTS[rect];
  return events.find((e) => e.rect === rect && e.t >= from && e.dark >= minDark && e.dark < (w * h) / 3)?.t;
}
// The last change of a rectangle in [from, to): when it was painted for good.
function settled(events, rect, from, to) {
  const inside = events.filter((e) => e.rect === rect && e.t >= from && e.t < to);
  return inside.length ? inside[inside.length - 1].t : undefined;
}

// ---- processes and memory
// The tree's PSS in kB; the processes above 5 MB by name are kept for the
// report, and the tree's own dirty pages and its PSS as if it ran alone: the
// shared libraries' part of PSS moves with whatever else on the machine maps
// them (another WebKit program starting or quitting beside the benchmark
// moves it by tens of MB), these two do not.
function treePss(root) {
  const { total, byName, privateDirty } = treePssOf(root);
  lastParts = [...byName].filter(([, kb]) => kb > 5000).map(([n, kb]) => `${n} ${mb(kb)}`).join(", ");
  lastPrivate = privateDirty;
  lastAlone = treeAlonePss(root);
  return total;
}
let lastParts = "";
let lastPrivate = 0;
let lastAlone = null;
const growth = (from, to) => `${(((to - from) / from) * 100).toFixed(1)} %`;
function launch(file, args, env) {
  const child = spawn(file, args, {
    env: { ...process.env, DISPLAY, GSETTINGS_BACKEND: "memory", NO_AT_BRIDGE: "1", ...env },
    stdio: ["ignore", "ignore", "ignore"],
    detached: true,
  });
  const exited = new Promise((r) => child.once("exit", r));
  return {
    pid: child.pid,
    async stop() {
      try {
        process.kill(-child.pid, "SIGTERM");
      } catch {}
      const t = setTimeout(() => {
        try {
          process.kill(-child.pid, "SIGKILL");
        } catch {}
      }, 5000);
      await exited;
      clearTimeout(t);
      await sleep(300);
    },
  };
}
async function until(pred, timeout) {
  const end = nowMs() + timeout;
  while (nowMs() < end) {
    const v = pred();
    if (v !== undefined) return v;
    await sleep(20);
  }
  return undefined;
}

// ---- the floor: MiniBrowser with rows where the list's rows are, in a
// window of the program's size (a GTK module sizes it: it has no option for
// it) and drawn without compositing, as the program draws where the machine
// has no GPU.
const sizer = join(work, "window_size.so");
execFileSync("sh", ["-c", `cc -shared -fPIC -O2 -o '${sizer}' '${join(here, "window_size.c")}' $(pkg-config --cflags --libs gtk+-3.0)`]);
const LIKE_FOR_LIKE = { GTK_MODULES: sizer, TB_WINDOW_SIZE: `${WIDTH}x${HEIGHT}`, WEBKIT_DISABLE_COMPOSITING_MODE: "1" };
const SANDBOXED = ["--enable-sandbox"];
const floorPage = join(work, "floor.html");
{
  const rows = Array.from(
    { length: 100 },
    (_, i) =>
      `<div class="r"><b>Siuntėjas ${i}</b><span>12:0${i % 10}</span><div>Tema numeris ${i}</div><p>Trumpa ištrauka iš laiško teksto, kad eilutė būtų tokia pati kaip sąraše.</p></div>`,
  ).join("");
  writeFileSync(
    floorPage,
    `<!doctype html><html lang="lt"><meta charset="utf-8"><style>
body{margin:0;font:14px sans-serif}#l{position:absolute;left:220px;top:96px;width:380px}
.r{height:88px;border-bottom:1px solid #ddd;padding:8px 16px;box-sizing:border-box}.r span{float:right;font-size:11px}
.r div{font-size:13px}.r p{margin:0;font-size:12px;color:#555}</style><div id="l">${rows}</div>`,
  );
}
async function floorRun(env, keep, args = []) {
  const w = watch("firstRows");
  const t0 = nowMs();
  const p = launch(MINIBROWSER, [...args, `file://${floorPage}`], { HOME: work, ...env });
  const painted = await until(() => firstInk(w.events, "firstRows", t0), 20_000);
  w.stop();
  const out = { start: painted === undefined ? NaN : painted - t0 };
  if (keep || painted === undefined) screenshot(painted === undefined ? `floor-not-seen-${++unseen}.png` : "floor.png");
  if (keep) {
    await sleep(Math.max(0, 8000 - (nowMs() - t0)));
    out.pss8 = treePss(p.pid);
    if (!opt.quick) {
      await sleep(Math.max(0, 60_000 - (nowMs() - t0)));
      out.pss60 = treePss(p.pid);
    }
  }
  await p.stop();
  return out;
}
let unseen = 0;

// ---- the echo's floor: the same keys typed into a plain text field of
// MiniBrowser's (like-for-like, sandboxed), its text where the program's
// search field has its text, so that the same rectangle sees each echo. Its
// caret does not blink either (as in the program's home).
const echoPage = join(work, "echo.html");
writeFileSync(
  echoPage,
  `<!doctype html><html lang="lt"><meta charset="utf-8"><style>body{margin:0;font:14px sans-serif}
input{position:absolute;left:236px;top:10px;width:360px;height:44px;font:14px sans-serif;border:1px solid #ccc;padding:0 24px;box-sizing:border-box}</style><input>`,
);
const echoConfig = join(work, "echo-config");
mkdirSync(join(echoConfig, "gtk-3.0"), { recursive: true });
writeFileSync(join(echoConfig, "gtk-3.0", "settings.ini"), "[Settings]\ngtk-cursor-blink=false\n");
async function echoFloor(words = WORDS) {
  const p = launch(MINIBROWSER, [...SANDBOXED, `file://${echoPage}`], { HOME: work, XDG_CONFIG_HOME: echoConfig, ...LIKE_FOR_LIKE });
  await sleep(3000);
  const [x, y] = RECTS.field;
  spawnSync("xdotool", ["mousemove", String(x + 100), String(y + 10), "click", "1"], { env: { ...process.env, DISPLAY } });
  await sleep(300);
  const w = watch("field");
  const echo = [];
  for (const word of words) {
    for (const ch of word) {
      const before = nowMs();
      const tk = type(ch, 0);
      await sleep(300);
      const e = w.events.find((x) => x.t >= before && x.t < tk + 300);
      echo.push(e === undefined ? NaN : Math.max(0, e.t - tk));
    }
    key("ctrl+a", "BackSpace");
    await sleep(300);
  }
  w.stop();
  await p.stop();
  return echo;
}

// ---- the program
function ensureStore(n) {
  const xdg = join(opt.stores, `store-${n}`);
  const dir = join(xdg, "lt.brindle.tarnbell");
  if (!existsSync(join(dir, "selvas.sqlite3"))) {
    mkdirSync(dir, { recursive: true });
    console.log(`building a store of ${n} messages in ${dir} …`);
    execFileSync(join(opt.build, "bench_store"), ["--messages", String(n), "--dir", dir], { stdio: ["ignore", "ignore", "inherit"] });
  }
  settle(dir);
  return xdg;
}
// What the window needs not to open the settings screen by itself.
function settle(dir) {
  execFileSync("sqlite3", [
    join(dir, "selvas.sqlite3"),
    "INSERT OR REPLACE INTO settings(key, value) VALUES ('google_client_id', 'bench.apps.googleusercontent.com'), " +
      "('ai_provider', 'claude_code'), ('account_email', 'bench@pvz.lt')",
  ]);
}
// The store as a build without the substring index left it: the program
// fills the index again in the background from its start.
function dropSubstringIndex(xdg) {
  execFileSync("sqlite3", [
    join(xdg, "lt.brindle.tarnbell", "selvas.sqlite3"),
    "DROP TRIGGER IF EXISTS msg_sub_ad; DROP TABLE IF EXISTS msg_sub; DROP TABLE IF EXISTS msg_sub_cursor; " +
      "DROP TRIGGER IF EXISTS msg_tail_ad; DROP TABLE IF EXISTS msg_tail; DROP TABLE IF EXISTS msg_tail_cursor; " +
      "DROP VIEW IF EXISTS msg_tail_text; PRAGMA user_version = 1; PRAGMA wal_checkpoint(TRUNCATE);",
  ]);
}
// Rows the substring index does not hold yet; NaN when it cannot be read.
function unindexedRows(xdg) {
  const r = spawnSync("sqlite3", [
    "-readonly",
    join(xdg, "lt.brindle.tarnbell", "selvas.sqlite3"),
    "SELECT (SELECT max(rowid) FROM messages) + 1 - below FROM msg_sub_cursor",
  ]);
  return Number(String(r.stdout).trim() || NaN);
}
function programEnv(xdg, home) {
  const gtk = join(home, "config", "gtk-3.0");
  mkdirSync(gtk, { recursive: true });
  writeFileSync(join(gtk, "settings.ini"), "[Settings]\ngtk-cursor-blink=false\n");
  return {
    HOME: home,
    XDG_DATA_HOME: xdg,
    XDG_CACHE_HOME: join(home, "cache"),
    XDG_CONFIG_HOME: join(home, "config"),
    XDG_STATE_HOME: join(home, "state"),
  };
}
async function programStart(xdg, home, env = {}) {
  const w = watch("firstRows");
  const t0 = nowMs();
  const p = launch(opt.program, [], { ...programEnv(xdg, home), ...env });
  const painted = await until(() => firstInk(w.events, "firstRows", t0), 30_000);
  w.stop();
  if (painted === undefined) screenshot(`start-not-seen-${++unseen}.png`);
  return { p, t0, start: painted === undefined ? NaN : painted - t0 };
}
function screenshot(name) {
  spawnSync("import", ["-window", "root", join(work, name)], { env: { ...process.env, DISPLAY } });
  return join(work, name);
}

// Typing in the search field: each key's echo in the field and its list
// repainted, keys 700 ms apart, then a burst typed at 80 ms a key, timed from
// its last key. Every key of these words narrows the list of the stores
// bench_store makes (the senders' numbers), so a key whose list never came
// shows as one not seen. Escape empties the field (the whole list again) and
// leaves it; keys whose list looks the same as before are not counted.
// `beforeWord` runs with the field empty and focused, before a word's first
// key and before the burst; `atKey` right before each key, before the burst
// and after it.
const WORDS = ["499@", "381", "77"];
const BURST = "499@";
async function typing({ words = WORDS, burst: burstText = BURST, beforeWord = async () => {}, atKey = () => {} } = {}) {
  const w = watch("field", "list");
  key("slash");
  await sleep(300);
  const echo = [];
  const typed = [];
  let keys = 0;
  let echoKeys = 0;
  for (const word of words) {
    await beforeWord();
    for (const ch of [...word, "Escape"]) {
      atKey();
      const before = nowMs();
      const tk = ch === "Escape" ? key("Escape") : type(ch, 0);
      keys++;
      await sleep(700);
      const t = settled(w.events, "list", tk, tk + 700);
      if (t !== undefined) typed.push(t - tk);
      if (ch !== "Escape") {
        echoKeys++;
        // From the key's sending on; the echo may come before xdotool has
        // returned, which counts as 0.
        const e = w.events.find((x) => x.rect === "field" && x.t >= before && x.t < tk + 700);
        echo.push(e === undefined ? NaN : Math.max(0, e.t - tk));
      }
    }
    key("slash"); // Escape also left the field
    await sleep(300);
  }
  await beforeWord();
  atKey();
  const burstEnd = type(burstText, 80);
  await sleep(3000);
  atKey();
  const burst = settled(w.events, "list", burstEnd, burstEnd + 3000);
  w.stop();
  return { echo, echoKeys, typed, keys, burstText, burst: burst === undefined ? undefined : burst - burstEnd };
}
function typingLines(t) {
  return [
    `  key → character echoed         median ${ms(median(t.echo))}, worst ${ms(Math.max(...seen(t.echo)))} (${seen(t.echo).length} of ${t.echoKeys} seen) ${where()}`,
    `    floor: MiniBrowser's own text field, the same keys: median ${ms(median(t.floorEcho))}, worst ${ms(Math.max(...seen(t.floorEcho)))} (${seen(t.floorEcho).length} of ${t.floorEcho.length} seen)`,
    `  key → list repainted          median ${ms(median(t.typed))}, worst ${ms(Math.max(...t.typed))} (${t.typed.length} of ${t.keys} keys changed it) ${where()}`,
    `  "${t.burstText}" typed at 80 ms a key   list final ${t.burst === undefined ? "unchanged" : ms(t.burst)} after the last key ${where()}`,
  ];
}

async function programRun(n) {
  const xdg = ensureStore(n);
  const home = mkdtempSync(join(work, "home-"));
  const starts = [];
  // The program's page process runs in WebKit's sandbox, MiniBrowser's only
  // with --enable-sandbox: the sandboxed floor is the like-for-like one. On
  // this kind of machine the two floors start within a few per cent of each
  // other (the sandbox costs MiniBrowser 0-30 ms); the one without it is
  // printed beside.
  const floors = [];
  const floorsUnsandboxed = [];
  const floorsComposited = [];
  // Once untimed: a fresh home's caches (fonts, GStreamer's registry) are
  // made by the first start, which a user pays once.
  await floorRun(LIKE_FOR_LIKE, false, SANDBOXED);
  {
    const s = await programStart(xdg, home);
    await sleep(1000);
    await s.p.stop();
  }
  for (let i = 0; i < opt.starts; i++) {
    floors.push((await floorRun(LIKE_FOR_LIKE, false, SANDBOXED)).start);
    floorsUnsandboxed.push((await floorRun(LIKE_FOR_LIKE, false)).start);
    floorsComposited.push((await floorRun({}, false)).start);
    const s = await programStart(xdg, home);
    starts.push(s.start);
    await sleep(1500);
    await s.p.stop();
  }
  const startsAt = where();
  const floorMem = await floorRun(LIKE_FOR_LIKE, true, SANDBOXED);

  const { p, t0 } = await programStart(xdg, home);
  await sleep(Math.max(0, 8000 - (nowMs() - t0)));
  const pss8 = treePss(p.pid);
  const parts8 = lastParts;
  let privateIdle = lastPrivate;
  let aloneIdle = lastAlone;
  screenshot(`window-${n}.png`);
  let pss60 = NaN;
  if (!opt.quick) {
    await sleep(Math.max(0, 60_000 - (nowMs() - t0)));
    pss60 = treePss(p.pid);
    privateIdle = lastPrivate;
    aloneIdle = lastAlone;
  }
  const idleAt = where();

  // Key j: the next thread opens in the reader. Settled is its last change
  // (an automatic summary asked for and failing comes after the messages);
  // first is the first paint with ink in it.
  let w = watch("reader");
  await sleep(300); // its first look is not a paint
  const reader = [];
  const readerFirst = [];
  for (let i = 0; i < 50; i++) {
    const gap = i < 20 ? 900 : 350;
    const tk = key("j");
    await sleep(gap);
    if (i < 20) {
      const t = settled(w.events, "reader", tk, tk + gap);
      if (t !== undefined) reader.push(t - tk);
      const f = firstInk(w.events, "reader", tk);
      if (f !== undefined && f < tk + gap) readerFirst.push(f - tk);
    }
  }
  w.stop();
  const readerAt = where();
  screenshot(`reader-${n}.png`);
  key("Escape");
  await sleep(opt.quick ? 3000 : 20_000);
  const pssOpened = treePss(p.pid);
  const partsOpened = lastParts;
  const privateOpened = lastPrivate;
  const aloneOpened = lastAlone;
  const openedAt = where();

  const t = await typing();
  screenshot(`search-${n}.png`);
  await p.stop();
  t.floorEcho = await echoFloor();

  const floor = median(floors);
  const floorComp = median(floorsComposited);
  const floorPlain = median(floorsUnsandboxed);
  const start = median(starts);
  const lines = [
    `store ${n} messages`,
    `  start → first row painted     ${ms(start)} (runs ${starts.map(Math.round).join(", ")}${missed(starts)}); floor ${ms(floor)}${missed(floors)} → ${(start / floor).toFixed(2)}× ${startsAt}`,
    `    floor: MiniBrowser without compositing at ${WIDTH}×${HEIGHT}, sandboxed as the program's page; without the sandbox ${ms(floorPlain)}${missed(floorsUnsandboxed)} → ${(start / floorPlain).toFixed(2)}×; composited at its own size ${ms(floorComp)}${missed(floorsComposited)} → ${(start / floorComp).toFixed(2)}×`,
    `  PSS at 8 s                    ${mb(pss8)}; floor ${mb(floorMem.pss8)} → ${(pss8 / floorMem.pss8).toFixed(2)}× (${parts8})`,
  ];
  if (!opt.quick)
    lines.push(
      `  PSS at 60 s idle              ${mb(pss60)}; floor ${mb(floorMem.pss60)} → ${(pss60 / floorMem.pss60).toFixed(2)}×; growth over the idle ${(((pss60 - pss8) / pss8) * 100).toFixed(1)} % ${idleAt}`,
    );
  const idle = opt.quick ? pss8 : pss60;
  lines.push(
    `  PSS after 50 opens + ${opt.quick ? "3" : "20"} s      ${mb(pssOpened)} → ${growth(idle, pssOpened)} over the ${opt.quick ? "8" : "60"} s idle (${partsOpened}); private dirty ${mb(privateIdle)} → ${mb(privateOpened)} (${growth(privateIdle, privateOpened)})${aloneIdle && aloneOpened ? `; as if alone ${mb(aloneIdle)} → ${mb(aloneOpened)} (${growth(aloneIdle, aloneOpened)})` : ""} ${openedAt}`,
    `  key j → reader painted        median ${ms(median(reader))}, p90 ${ms(pct(reader, 0.9))} (${reader.length} of 20 seen); first paint median ${ms(median(readerFirst))}, p90 ${ms(pct(readerFirst, 0.9))} ${readerAt}`,
    ...typingLines(t),
  );
  return lines;
}

// Typing while the substring index of a large store is filled again.
async function refillRun(n) {
  const xdg = ensureStore(n);
  dropSubstringIndex(xdg);
  const home = mkdtempSync(join(work, "home-"));
  const s = await programStart(xdg, home);
  await sleep(2000);
  const before = unindexedRows(xdg);
  const t = await typing();
  const after = unindexedRows(xdg);
  screenshot(`search-refill-${n}.png`);
  await s.p.stop();
  t.floorEcho = await echoFloor();
  return [
    `store ${n} messages, substring index filled again meanwhile (${before} rows not indexed when typing began, ${after} at its end)`,
    `  start → first row painted     ${ms(s.start)} ${where()}`,
    ...typingLines(t),
  ];
}

// Typing from the first start with a new IMAP mailbox of n messages on:
// its first synchronisation and the list's paging (each scroll to the list's
// end fetches older mail, and the pages after it are written ahead) bring
// mail into the store while the keys come. Every key of these words narrows
// the list of that mailbox (the senders' and subjects' numbers).
const SYNC_WORDS = ["53", "27", "81", "46", "9"];
const SYNC_BURST = "196";
async function firstSyncRun(n) {
  const box = startMailbox(opt.build, n);
  try {
    const xdg = mkdtempSync(join(work, "first-sync-"));
    const dir = join(xdg, "lt.brindle.tarnbell");
    const home = mkdtempSync(join(work, "home-"));
    const env = { SSL_CERT_FILE: box.ca };
    // Untimed: the stores and the home's caches; then the mailbox is signed in.
    addAccount(dir, box);
    {
      const s = await programStart(xdg, home, env);
      await sleep(1000);
      await s.p.stop();
    }
    settle(dir);
    signedIn(dir, box);
    const s = await programStart(xdg, home, env);
    const held = [];
    const t = await typing({
      words: SYNC_WORDS,
      burst: SYNC_BURST,
      beforeWord: () => scrollUntilMore(dir, storedMessages(dir)),
      atKey: () => held.push(storedMessages(dir)),
    });
    screenshot(`search-first-sync-${n}.png`);
    await s.p.stop();
    t.floorEcho = await echoFloor(SYNC_WORDS);
    // One count before each key, before the burst and after it.
    const grew = held.filter((c, i) => i > 0 && c > held[i - 1]).length;
    return [
      `new IMAP mailbox of ${n} messages, first start (store held ${held[0]} messages at the first key, ${held[held.length - 1]} after the last; it grew while ${grew} of ${held.length - 1} keys were typed, the burst counted as one)`,
      `  start → first row painted     ${ms(s.start)} ${where()}`,
      ...typingLines(t),
    ];
  } finally {
    box.close();
  }
}
// Wheel turns over the list until the store holds more than `held`
// messages: the list has reached its end and asked for older mail, whose
// next pages are then written ahead while the keys come (the pages
// written ahead before are shown first, without writing). At most 30 s.
// Then the pointer is moved off the list and the list's own answer to the
// scroll (its rows added, the "loading" line gone) is waited for, so that
// no key is timed by it: no change for 300 ms, at most 5 s.
async function scrollUntilMore(dir, held) {
  const [x, y, w, h] = RECTS.list;
  const list = watch("list");
  const end = nowMs() + 30_000;
  while (storedMessages(dir) <= held && nowMs() < end)
    spawnSync("xdotool", ["mousemove", String(x + w / 2), String(y + h / 2), "click", "--repeat", "40", "--delay", "3", "5"], {
      env: { ...process.env, DISPLAY },
    });
  // The pointer leaves the list: a row under it takes the hover look
  // whenever the rows change beneath it, a while after the change.
  spawnSync("xdotool", ["mousemove", String(WIDTH - 20), String(HEIGHT - 20)], { env: { ...process.env, DISPLAY } });
  const quietBy = nowMs() + 5_000;
  const from = nowMs();
  while (nowMs() < quietBy && nowMs() - Math.max(from, list.events.at(-1)?.t ?? 0) < 300) await sleep(20);
  list.stop();
}

const out = [];
try {
  for (const n of opt.messages) out.push(...(await programRun(n)));
  for (const n of opt.refill) out.push(...(await refillRun(n)));
  for (const n of opt.firstSync) out.push(...(await firstSyncRun(n)));
} finally {
  xvfb.kill();
}
console.log(out.join("\n"));
console.log(`at the end ${where()}; screenshots in ${work}`);
if (!process.env.TB_KEEP) {
  for (const d of readdirSync(work)) if (d.startsWith("home-") || d.startsWith("first-sync-")) rmSync(join(work, d), { recursive: true, force: true });
}
