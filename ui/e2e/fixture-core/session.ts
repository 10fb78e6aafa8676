// A page over the fixture core: Debian's chromium in lt-LT and
// Europe/Vilnius, the built page served with the program's policy, and the
// fixture core installed before the page's own scripts.
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";
import type { CallRecord, FixtureOptions, Override, OverrideRule } from "./core";
import { builtPage, contentSecurityPolicy, fixtureCoreScript } from "./build";
import { servePage, type PageServer } from "./server";
import { FIXTURE_NOW } from "./data";

export { FIXTURE_NOW };
export type { FixtureOptions, Override, OverrideRule, CallRecord };

export interface FixtureSessionOptions extends FixtureOptions {
  // Install the page clock at this time (ms) before the page loads.
  clock?: number | false;
  colorScheme?: "light" | "dark";
  viewport?: { width: number; height: number };
  // The browser's locale, "lt-LT" unless a flow checks another.
  locale?: string;
  // Local storage entries set before the page's scripts run.
  storage?: Record<string, string>;
  // The page's own files whose first `times` reads fail (a path pattern).
  failReads?: { path: string; times: number };
}

export interface FixtureSession {
  page: Page;
  context: BrowserContext;
  errors: string[];
  calls(name?: string): Promise<CallRecord[]>;
  override(name: string, rule: OverrideRule | null): Promise<void>;
  emit(event: string, payload?: unknown): Promise<void>;
  release(name: string, outcome?: Override, count?: number): Promise<number>;
  held(name: string): Promise<number>;
  answerDialog(answer: unknown): Promise<void>;
  close(): Promise<void>;
}

// How long one step waits for the page (an element, a load) before it
// fails naming what it waited for: well within a flow's own time limit, so
// that a view the page fetches after its first paint and never draws is
// reported as that, not as the whole flow running out of time.
export const STEP_WAIT_MS = 15_000;

let browser: Promise<Browser> | null = null;
let server: Promise<PageServer> | null = null;

function sharedBrowser(): Promise<Browser> {
  browser ??= chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  return browser;
}

function sharedServer(): Promise<PageServer> {
  server ??= builtPage().then((dist) => servePage(dist, contentSecurityPolicy()));
  return server;
}

// Ends the shared browser and server; call from afterAll of the last file
// or leave to the process's end.
export async function closeShared(): Promise<void> {
  const b = browser;
  const s = server;
  browser = null;
  server = null;
  await (await b)?.close();
  await (await s)?.close();
}

export async function openFixturePage(options: FixtureSessionOptions = {}): Promise<FixtureSession> {
  const [b, srv, script] = await Promise.all([sharedBrowser(), sharedServer(), fixtureCoreScript()]);
  const context = await b.newContext({
    locale: options.locale ?? "lt-LT",
    timezoneId: "Europe/Vilnius",
    colorScheme: options.colorScheme ?? "light",
    viewport: options.viewport ?? { width: 1320, height: 820 },
  });
  context.setDefaultTimeout(STEP_WAIT_MS);
  const page = await context.newPage();
  const errors: string[] = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  page.on("console", (m) => {
    if (m.type() === "error") errors.push(m.text());
  });
  if (options.clock !== false) await page.clock.install({ time: options.clock ?? FIXTURE_NOW });
  const { clock: _c, colorScheme: _s, viewport: _v, locale: _l, storage, failReads, ...fixture } = options;
  if (failReads) {
    let failed = 0;
    await context.route(new RegExp(failReads.path), (route) => (failed++ < failReads.times ? route.abort() : route.continue()));
  }
  const seed = storage
    ? `for (const [k, v] of Object.entries(${JSON.stringify(storage)})) localStorage.setItem(k, v);`
    : "";
  // The top frame only, as the program injects its shim: a mail frame gets no core.
  await page.addInitScript({
    content: `if (window === window.top) {\n${script}\n${seed}\nwindow.__tbInstallFixtureCore(${JSON.stringify(fixture)});\n}`,
  });
  await page.goto(srv.url);

  const control = <T>(fn: string, ...args: unknown[]) =>
    page.evaluate(
      ([f, a]) => (window.__TB_FIXTURE__ as unknown as Record<string, (...x: unknown[]) => unknown>)[f as string](...(a as unknown[])),
      [fn, args] as const,
    ) as Promise<T>;

  return {
    page,
    context,
    errors,
    calls: (name) =>
      page.evaluate((n) => window.__TB_FIXTURE__!.calls.filter((c) => !n || c.name === n), name ?? ""),
    override: (name, rule) => control("override", name, rule),
    emit: (event, payload) => control("emit", event, payload ?? null),
    release: (name, outcome, count) => control("release", name, outcome, count),
    held: (name) => control("held", name),
    answerDialog: (answer) => control("answerDialog", answer),
    close: () => context.close(),
  };
}
