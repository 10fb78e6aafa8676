// The test Dovecot and Postfix (tests/peers) for the browser runs: started
// in a folder of their own, mail delivered over LMTP. They need the private
// network namespace the test scripts run in; `peersAvailable` says whether
// this run is inside one.
import { execFileSync, spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { connect } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";

const peersDir = join(import.meta.dirname, "..", "..", "tests", "peers");

export interface Peers {
  host: string;
  domain: string;
  imapPort: number;
  smtpsPort: number;
  lmtpPort: number;
  ca: string;
  password: string;
  newUser(): { email: string; password: string };
  deliver(to: string, raw: string): Promise<void>;
  close(): void;
}

export function peersAvailable(): boolean {
  try {
    const links = execFileSync("ip", ["-o", "link"], { encoding: "utf8" }).trim().split("\n");
    return links.length === 1 && links[0].includes(": lo:") && process.getuid?.() === 0;
  } catch {
    return false;
  }
}

function lmtp(port: number, to: string, raw: string): Promise<void> {
  return new Promise((resolve, reject) => {
    const socket = connect(port, "127.0.0.1");
    const steps = ["LHLO localhost", "MAIL FROM:<>", `RCPT TO:<${to}>`, "DATA", null, "QUIT"];
    let buffer = "";
    let step = -1;
    const next = () => {
      step++;
      if (step >= steps.length) return;
      const line = steps[step];
      if (line === null) {
        const body = raw.replace(/\r?\n/g, "\r\n").replace(/^\./gm, "..");
        socket.write(`${body}${body.endsWith("\r\n") ? "" : "\r\n"}.\r\n`);
      } else socket.write(`${line}\r\n`);
    };
    socket.setEncoding("utf8");
    socket.on("data", (chunk: string) => {
      buffer += chunk;
      let end;
      while ((end = buffer.indexOf("\r\n")) >= 0) {
        const reply = buffer.slice(0, end);
        buffer = buffer.slice(end + 2);
        if (/^\d{3}-/.test(reply)) continue;
        if (!/^[23]\d\d /.test(reply)) {
          socket.destroy();
          reject(new Error(`LMTP: ${reply}`));
          return;
        }
        if (step === steps.length - 1) {
          socket.end();
          resolve();
          return;
        }
        next();
      }
    });
    socket.on("error", reject);
  });
}

export function startPeers(): Peers {
  const dir = mkdtempSync(join(tmpdir(), "tb-e2e-peers-"));
  const run = spawnSync(join(peersDir, "start.sh"), [dir], { stdio: ["ignore", "ignore", "inherit"] });
  if (run.status !== 0) throw new Error(`the mail servers did not start (${run.status})`);
  const env = Object.fromEntries(
    readFileSync(join(dir, "peers.env"), "utf8")
      .split("\n")
      .filter((l) => l.includes("="))
      .map((l) => [l.slice(0, l.indexOf("=")), l.slice(l.indexOf("=") + 1)]),
  );
  let n = 0;
  return {
    host: env.TB_PEERS_HOST,
    domain: env.TB_PEERS_DOMAIN,
    imapPort: Number(env.TB_PEERS_IMAP_PORT),
    smtpsPort: Number(env.TB_PEERS_SMTPS_PORT),
    lmtpPort: Number(env.TB_PEERS_LMTP_PORT),
    ca: env.TB_PEERS_CA,
    password: env.TB_PEERS_SHARED_PASSWORD ?? "peer-secret",
    newUser() {
      return { email: `e2e${process.pid}x${n++}@${env.TB_PEERS_DOMAIN}`, password: env.TB_PEERS_SHARED_PASSWORD ?? "peer-secret" };
    },
    deliver: (to, raw) => lmtp(Number(env.TB_PEERS_LMTP_PORT), to, raw),
    close() {
      spawnSync(join(peersDir, "stop.sh"), [dir], { stdio: "ignore" });
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
