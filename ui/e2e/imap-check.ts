// A few IMAP commands straight to the test Dovecot, to see what the server
// holds independently of the program.
import { readFileSync } from "node:fs";
import { connect } from "node:tls";
import type { Peers } from "./peers";

// Runs the commands after LOGIN, one after another; the untagged lines of each.
export function imapSession(peers: Peers, user: { email: string; password: string }, commands: string[]): Promise<string[][]> {
  return new Promise((done, fail) => {
    const sock = connect({ host: peers.host, port: 993, ca: readFileSync(peers.ca), servername: "localhost" });
    const all = [`LOGIN ${user.email} ${user.password}`, ...commands, "LOGOUT"];
    const out: string[][] = [];
    let buffer = "";
    let lines: string[] = [];
    let n = -1; // -1: waiting for the greeting
    const next = () => {
      n += 1;
      if (n < all.length) sock.write(`t${n} ${all[n]}\r\n`);
    };
    sock.setEncoding("utf8");
    sock.on("data", (chunk: string) => {
      buffer += chunk;
      let at: number;
      while ((at = buffer.indexOf("\r\n")) >= 0) {
        const line = buffer.slice(0, at);
        buffer = buffer.slice(at + 2);
        if (n === -1) {
          next();
          continue;
        }
        if (line.startsWith(`t${n} `)) {
          if (!line.startsWith(`t${n} OK`) && all[n] !== "LOGOUT") {
            sock.destroy();
            fail(new Error(`${all[n]}: ${line}`));
            return;
          }
          if (n > 0 && n < all.length - 1) out.push(lines);
          lines = [];
          if (n === all.length - 1) {
            sock.end();
            done(out);
            return;
          }
          next();
        } else {
          lines.push(line);
        }
      }
    });
    sock.on("error", fail);
  });
}

// Number of messages in each mailbox.
export async function mailboxCounts(peers: Peers, user: { email: string; password: string }, boxes: string[]): Promise<Record<string, number>> {
  const answers = await imapSession(peers, user, boxes.map((b) => `STATUS "${b}" (MESSAGES)`));
  return Object.fromEntries(
    boxes.map((b, i) => {
      const m = answers[i].join(" ").match(/MESSAGES (\d+)/);
      return [b, m ? Number(m[1]) : -1];
    }),
  );
}
