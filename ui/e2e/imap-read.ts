// Reads a user's messages back from the test Dovecot over IMAPS, each as
// its raw text (bytes as latin1 characters).
import { readFileSync } from "node:fs";
import { connect } from "node:tls";

export interface ImapServer {
  host: string;
  ca: string;
}

// The implicit-TLS port of tests/peers/start.sh.
const IMAPS_PORT = 993;

const quote = (s: string) => `"${s.replace(/[\\"]/g, (c) => `\\${c}`)}"`;

export function readMailbox(server: ImapServer, user: string, password: string, mailbox = "INBOX"): Promise<string[]> {
  return new Promise((resolve, reject) => {
    const sock = connect({ host: server.host, port: IMAPS_PORT, ca: readFileSync(server.ca), servername: "localhost" });
    const commands = [`a1 LOGIN ${quote(user)} ${quote(password)}`, `a2 EXAMINE ${quote(mailbox)}`, "a3 UID FETCH 1:* (BODY.PEEK[])", "a4 LOGOUT"];
    let buffer = "";
    let step = 0;
    const timer = setTimeout(() => {
      sock.destroy();
      reject(new Error("IMAP read timed out"));
    }, 20_000);
    const fail = (e: Error) => {
      clearTimeout(timer);
      sock.destroy();
      reject(e);
    };
    sock.setEncoding("latin1");
    sock.on("error", fail);
    sock.on("data", (chunk: string) => {
      buffer += chunk;
      const tag = step === 0 ? "* " : `a${step} `;
      const done = step === 0 ? /^\* OK/m.test(buffer) : new RegExp(`^${tag}(OK|NO|BAD)`, "m").exec(buffer);
      if (!done) return;
      if (step > 0 && !new RegExp(`^${tag}OK`, "m").test(buffer)) return fail(new Error(`IMAP: ${buffer.slice(-200)}`));
      if (step === 3) {
        const messages: string[] = [];
        const literal = /BODY\[\] \{(\d+)\}\r\n/g;
        let m: RegExpExecArray | null;
        while ((m = literal.exec(buffer))) {
          messages.push(buffer.slice(literal.lastIndex, literal.lastIndex + Number(m[1])));
          literal.lastIndex += Number(m[1]);
        }
        clearTimeout(timer);
        sock.write(`${commands[3]}\r\n`);
        sock.end();
        resolve(messages);
        return;
      }
      buffer = "";
      sock.write(`${commands[step]}\r\n`);
      step++;
    });
  });
}
