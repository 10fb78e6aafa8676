// Node side: the fixture core as one script for addInitScript, the built
// page, and the page's content security policy as the program sends it.
import { existsSync, mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { build } from "vite";

const run = promisify(execFile);

const here = dirname(fileURLToPath(import.meta.url));
const uiDir = join(here, "..", "..");
const repoDir = join(uiDir, "..");

let bundle: Promise<string> | null = null;

export function fixtureCoreScript(): Promise<string> {
  bundle ??= (async () => {
    const out = await build({
      configFile: false,
      logLevel: "silent",
      build: {
        write: false,
        minify: false,
        lib: { entry: join(here, "entry.ts"), formats: ["iife"], name: "TbFixtureCore" },
      },
    });
    const result = Array.isArray(out) ? out[0] : out;
    if (!("output" in result)) throw new Error("no fixture core bundle");
    return result.output[0].code;
  })();
  return bundle;
}

let page: Promise<string> | null = null;

// The built page: TB_UI_DIST, else the build folder's ui-dist, else a fresh build.
export function builtPage(): Promise<string> {
  page ??= (async () => {
    const given = process.env.TB_UI_DIST ?? (process.env.TB_BUILD ? join(process.env.TB_BUILD, "ui-dist") : "");
    if (given && existsSync(join(given, "index.html"))) return given;
    const outDir = mkdtempSync(join(tmpdir(), "tb-ui-dist-"));
    // A process of its own: the test runner's NODE_ENV=test would give React's development build.
    await run(join(uiDir, "node_modules", ".bin", "vite"), ["build", "--logLevel", "warn", "--outDir", outDir, "--emptyOutDir"], {
      cwd: uiDir,
      env: { ...process.env, NODE_ENV: "production" },
    });
    return outDir;
  })();
  return page;
}

// The policy string of src/web/context.h (its adjacent literals joined).
export function contentSecurityPolicy(): string {
  const header = readFileSync(join(repoDir, "src", "web", "context.h"), "utf8");
  const m = /kContentSecurityPolicy\s*=\s*((?:\s*"[^"]*")+)\s*;/.exec(header);
  if (!m) throw new Error("no content security policy in context.h");
  return [...m[1].matchAll(/"([^"]*)"/g)].map((x) => x[1]).join("");
}
