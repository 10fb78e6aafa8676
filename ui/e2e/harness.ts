// Starts the browser transport (the real core over HTTP on 127.0.0.1) on a
// fresh data folder and Debian's chromium with a fresh profile.
import { spawn, type ChildProcess } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { chromium, type Browser, type Page } from "playwright-core";

export interface Session {
  url: string;
  origin: string;
  token: string;
  browser: Browser;
  page: Page;
  close(): Promise<void>;
}

const buildDir = process.env.TB_BUILD;

export async function startSession(): Promise<Session> {
  if (!buildDir) throw new Error("TB_BUILD names the build folder");
  const home = mkdtempSync(join(tmpdir(), "tb-e2e-"));
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, "data"),
    XDG_CONFIG_HOME: join(home, "config"),
    XDG_CACHE_HOME: join(home, "cache"),
    ASAN_OPTIONS: "detect_leaks=0",
  };
  const transport: ChildProcess = spawn(
    join(buildDir, "tarnbell_browser"),
    ["--data-dir", join(home, "data", "lt.brindle.tarnbell")],
    { env, stdio: ["pipe", "pipe", "inherit"] },
  );
  const first = await new Promise<string>((resolve, reject) => {
    const lines = createInterface({ input: transport.stdout! });
    lines.once("line", resolve);
    transport.once("exit", (code) => reject(new Error(`transport ended with ${code}`)));
  });
  const { url, token } = JSON.parse(first) as { url: string; token: string };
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
  const page = await context.newPage();
  await page.goto(url);
  return {
    url,
    origin: new URL(url).origin,
    token,
    browser,
    page,
    async close() {
      await browser.close();
      transport.stdin?.end();
      await new Promise((r) => {
        if (transport.exitCode !== null) r(null);
        else transport.once("exit", r);
      });
      rmSync(home, { recursive: true, force: true });
    },
  };
}
