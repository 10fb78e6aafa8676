// A new IMAP mailbox for the window benchmark: the test Dovecot
// (tests/peers) serving one user whose inbox holds the N messages bench_imap
// generates (kept in its cache folder, hard-linked here), and the data
// folder of a program that has just added that mailbox and not yet
// synchronised it. Needs root inside a private network namespace:
//   unshare --net bash -c 'ip link set lo up; node bench/window_speed.mjs …'
import { execFileSync, spawnSync } from "node:child_process";
import { chmodSync, copyFileSync, existsSync, linkSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, utimesSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const peersScripts = join(dirname(fileURLToPath(import.meta.url)), "..", "tests", "peers");
const MAIL_USER = "65534:65534"; // the servers' mail user (tests/peers/start.sh)
export const ACCOUNT_ID = "a1";

function inPrivateNetwork() {
  const links = execFileSync("ip", ["-o", "link"], { encoding: "utf8" }).trim().split("\n");
  return links.length === 1 && links[0].includes(": lo:") && process.getuid?.() === 0;
}

// The Maildir of n messages as bench_imap makes it, made by running it once
// when its cache does not hold one yet.
function generated(build, n) {
  const dir = join("/tmp/bench_imap-mailboxes", `${n}-realistic`);
  if (!existsSync(join(dir, "complete"))) {
    console.log(`making a mailbox of ${n} messages with bench_imap (its figures are a side effect) …`);
    execFileSync(join(build, "bench_imap"), ["--messages", String(n)], { stdio: ["ignore", "ignore", "inherit"] });
  }
  return join(dir, "cur");
}

// Starts the servers with one user whose inbox holds n messages; close()
// stops them and removes their folders.
export function startMailbox(build, n) {
  if (!inPrivateNetwork()) {
    console.error("the IMAP mailbox needs root in a private network namespace:\n  unshare --net bash -c 'ip link set lo up; node bench/window_speed.mjs …'");
    process.exit(2);
  }
  const cur = generated(build, n);
  const handle = mkdtempSync(join(tmpdir(), "tb-window-peers-"));
  const started = spawnSync(join(peersScripts, "start.sh"), [handle], { stdio: ["ignore", "ignore", "inherit"] });
  if (started.status !== 0) throw new Error(`the mail servers did not start (${started.status})`);
  const env = Object.fromEntries(
    readFileSync(join(handle, "peers.env"), "utf8")
      .split("\n")
      .filter((l) => l.includes("="))
      .map((l) => [l.slice(0, l.indexOf("=")), l.slice(l.indexOf("=") + 1)]),
  );
  const email = `bench@${env.TB_PEERS_DOMAIN}`;
  const home = join(env.TB_PEERS_DIR, "mail", email);
  for (const sub of ["cur", "new", "tmp"]) mkdirSync(join(home, "Maildir", sub), { recursive: true });
  // The server dates each message by its file's time: one a minute up to
  // now, so that the list's order and its pages below a date are a mailbox's.
  const files = readdirSync(cur).sort();
  const now = Date.now() / 1000;
  files.forEach((f, i) => {
    const to = join(home, "Maildir", "cur", f);
    try {
      linkSync(join(cur, f), to);
    } catch {
      copyFileSync(join(cur, f), to);
    }
    utimesSync(to, now - (files.length - i) * 60, now - (files.length - i) * 60);
  });
  execFileSync("chown", ["-R", MAIL_USER, home]);
  return {
    host: env.TB_PEERS_HOST,
    port: Number(env.TB_PEERS_IMAPS_PORT),
    smtpPort: Number(env.TB_PEERS_SMTPS_PORT),
    ca: env.TB_PEERS_CA,
    email,
    password: env.TB_PEERS_SHARED_PASSWORD ?? "peer-secret",
    close() {
      spawnSync(join(peersScripts, "stop.sh"), [handle], { stdio: "ignore" });
      rmSync(handle, { recursive: true, force: true });
    },
  };
}

// The mailbox written into the data folder `dir` as the active one, before
// the program's first start there; that start makes its store, and
// signedIn() then gives it its address, as adding a mailbox does: the next
// start synchronises it for the first time.
export function addAccount(dir, box) {
  mkdirSync(dir, { recursive: true, mode: 0o700 });
  const account = {
    id: ACCOUNT_ID,
    kind: "imap",
    email: box.email,
    name: "Darbas",
    db_file: `dezute-${ACCOUNT_ID}.sqlite3`,
    imap: { imap_host: box.host, imap_port: box.port, smtp_host: box.host, smtp_port: box.smtpPort, username: box.email },
  };
  const main = { id: "main", kind: "gmail", email: "", name: "", db_file: "selvas.sqlite3", imap: null };
  writeFileSync(join(dir, "accounts.json"), JSON.stringify({ active: ACCOUNT_ID, accounts: [main, account] }, null, 2));
  const secrets = join(dir, "secrets.json");
  writeFileSync(secrets, JSON.stringify({ [`imap_password:${ACCOUNT_ID}`]: box.password }, null, 2));
  chmodSync(secrets, 0o600);
}
export function signedIn(dir, box) {
  const store = join(dir, `dezute-${ACCOUNT_ID}.sqlite3`);
  const held = Number(execFileSync("sqlite3", [store, "SELECT count(*) FROM messages"], { encoding: "utf8" }).trim());
  if (held !== 0) throw new Error(`the new mailbox's store already holds ${held} messages`);
  execFileSync("sqlite3", [store, `INSERT OR REPLACE INTO settings(key, value) VALUES ('account_email', '${box.email}')`]);
}

// Messages in the mailbox's store now; NaN while it cannot be read.
export function storedMessages(dir) {
  const r = spawnSync("sqlite3", ["-readonly", join(dir, `dezute-${ACCOUNT_ID}.sqlite3`), "SELECT count(*) FROM messages"]);
  return Number(String(r.stdout).trim() || NaN);
}
