// Starts the browser transport (the real core over HTTP on 127.0.0.1) on a
// fresh data folder and Debian's chromium with a fresh profile, and the fake
// Google as a program of its own for the runs that talk to it.
import { spawn, type ChildProcess } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { chromium, type Browser, type Page } from "playwright-core";

export interface Session {
  url: string;
  // The core's data folder.
  dataDir: string;
  origin: string;
  token: string;
  browser: Browser;
  page: Page;
  close(): Promise<void>;
}

const buildDir = process.env.TB_BUILD;

// The first line a child prints (its address), or a rejection when it ends first.
function firstLine(child: ChildProcess): Promise<string> {
  return new Promise<string>((resolve, reject) => {
    const lines = createInterface({ input: child.stdout! });
    lines.once("line", resolve);
    child.once("exit", (code) => reject(new Error(`${child.spawnfile} ended with ${code}`)));
  });
}

// Closes the child's standard input (which ends it) and waits for it.
async function endChild(child: ChildProcess): Promise<void> {
  child.stdin?.end();
  await new Promise((r) => {
    if (child.exitCode !== null || child.signalCode !== null) r(null);
    else child.once("exit", r);
  });
}

export interface Endpoints {
  google_auth: string;
  google_token: string;
  gmail_api: string;
  calendar_api: string;
  anthropic_api?: string;
  openai_api?: string;
  gemini_api?: string;
}

export interface FakeGoogle {
  baseUrl: string;
  endpoints: Endpoints;
  close(): Promise<void>;
}

// The fake Google on 127.0.0.1, filled from `seed` (see tests/fakes/google_seed.h).
export async function startFakeGoogle(seed: object): Promise<FakeGoogle> {
  if (!buildDir) throw new Error("TB_BUILD names the build folder");
  const dir = mkdtempSync(join(tmpdir(), "tb-fake-google-"));
  const seedFile = join(dir, "seed.json");
  writeFileSync(seedFile, JSON.stringify(seed));
  const child = spawn(join(buildDir, "fake_google"), ["--seed", seedFile], {
    env: { ...process.env, ASAN_OPTIONS: "detect_leaks=0" },
    stdio: ["pipe", "pipe", "inherit"],
  });
  const { base_url, endpoints } = JSON.parse(await firstLine(child)) as { base_url: string; endpoints: Endpoints };
  return {
    baseUrl: base_url,
    endpoints,
    async close() {
      await endChild(child);
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

export interface FakeAi {
  baseUrl: string;
  // The base of the user's own server ("custom" provider).
  customBase: string;
  endpoints: Pick<Endpoints, "anthropic_api" | "openai_api" | "gemini_api">;
  close(): Promise<void>;
}

// The fake AI providers on 127.0.0.1, answering by `rules` (see
// tests/fakes/ai_fake.h, rule_from_json). With `port` it listens there, so
// that a running core can be answered by new rules after the old fake ended.
export async function startFakeAi(rules: object[] = [], port?: number): Promise<FakeAi> {
  if (!buildDir) throw new Error("TB_BUILD names the build folder");
  const dir = mkdtempSync(join(tmpdir(), "tb-fake-ai-"));
  const rulesFile = join(dir, "rules.json");
  writeFileSync(rulesFile, JSON.stringify(rules));
  const args = ["--rules", rulesFile, ...(port === undefined ? [] : ["--port", String(port)])];
  const child = spawn(join(buildDir, "fake_ai"), args, {
    env: { ...process.env, ASAN_OPTIONS: "detect_leaks=0" },
    stdio: ["pipe", "pipe", "inherit"],
  });
  const { base_url, custom_base, endpoints } = JSON.parse(await firstLine(child)) as {
    base_url: string;
    custom_base: string;
    endpoints: FakeAi["endpoints"];
  };
  return {
    baseUrl: base_url,
    customBase: custom_base,
    endpoints,
    async close() {
      await endChild(child);
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

export interface SessionOptions {
  // Where the core finds Google and the AI providers (the fakes' endpoints).
  endpoints?: Partial<Endpoints>;
  // Extra environment of the transport (e.g. SSL_CERT_FILE for the test CA).
  env?: Record<string, string>;
  // The home folder of an earlier session, to start again over its data;
  // the caller removes it. Absent: a fresh one, removed on close.
  home?: string;
}

// How long one step waits for the page before it fails naming what it
// waited for; the real core's first synchronisation on a busy machine is
// the slowest of them.
const STEP_WAIT_MS = 20_000;

export async function startSession(options: SessionOptions = {}): Promise<Session> {
  if (!buildDir) throw new Error("TB_BUILD names the build folder");
  const home = options.home ?? mkdtempSync(join(tmpdir(), "tb-e2e-"));
  const dataDir = join(home, "data", "lt.brindle.tarnbell");
  const args = ["--data-dir", dataDir];
  if (options.endpoints) {
    const file = join(home, "endpoints.json");
    writeFileSync(file, JSON.stringify(options.endpoints));
    args.push("--endpoints", file);
  }
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, "data"),
    XDG_CONFIG_HOME: join(home, "config"),
    XDG_CACHE_HOME: join(home, "cache"),
    ASAN_OPTIONS: "detect_leaks=0",
    ...options.env,
  };
  const transport: ChildProcess = spawn(join(buildDir, "tarnbell_browser"), args, {
    env,
    stdio: ["pipe", "pipe", "inherit"],
  });
  const { url, token } = JSON.parse(await firstLine(transport)) as { url: string; token: string };
  const browser = await chromium.launch({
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
  const context = await browser.newContext();
  context.setDefaultTimeout(STEP_WAIT_MS);
  const page = await context.newPage();
  await page.goto(url);
  return {
    url,
    dataDir,
    origin: new URL(url).origin,
    token,
    browser,
    page,
    async close() {
      await browser.close();
      await endChild(transport);
      if (!options.home) rmSync(home, { recursive: true, force: true });
    },
  };
}

// Calls a core command through the page's shell, as the interface does; a
// refusal becomes a thrown error with the core's text.
export async function invokeCore(page: Page, name: string, args: Record<string, unknown> = {}): Promise<unknown> {
  const answer = await page.evaluate(
    ([n, a]) => window.__TB_SHELL__!.invoke(n, a).then((ok: unknown) => ({ ok }), (err: unknown) => ({ err: String(err) })),
    [name, args] as const,
  );
  if ("err" in answer) throw new Error(answer.err);
  return answer.ok;
}
