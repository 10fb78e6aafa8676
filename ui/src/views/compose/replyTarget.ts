// Whom a reply goes to, and the subjects of replies and forwards.

export interface ShownMessage {
  id: string;
  from_addr: string;
  reply_to: string;
  to_addr: string;
  cc: string;
  subject: string;
}

export interface ReplyTarget {
  to: string;
  cc: string;
  subject: string;
  // The message answered; null when the thread shows none.
  target: ShownMessage | null;
  // Whether anyone besides the sender and the user got the target message:
  // only then is replying to all offered.
  hasOthers: boolean;
}

type KeyOf = (address: string) => string;

export function splitAddresses(text: string): string[] {
  return text
    .split(",")
    .map((s) => s.trim())
    .filter((s) => s !== "");
}

export function replySubject(subject: string): string {
  return /^re:/i.test(subject) ? subject : `Re: ${subject}`;
}

export function forwardSubject(subject: string): string {
  return /^(fwd|fw|pers)\s*:/i.test(subject) ? subject : `Fwd: ${subject}`;
}

// `me` is the account's address, lower-cased; `keyOf` compares addresses.
export function replyTarget(shown: ShownMessage[], me: string, replyAll: boolean, keyOf: KeyOf): ReplyTarget {
  if (shown.length === 0) return { to: "", cc: "", subject: "", target: null, hasOthers: false };
  const last = shown[shown.length - 1];
  const fromOthers = shown.filter((m) => keyOf(m.from_addr) !== me);
  const target = fromOthers.length > 0 ? fromOthers[fromOthers.length - 1] : last;
  const fromMe = keyOf(target.from_addr) === me;
  const to = fromMe ? target.to_addr : target.reply_to.trim() !== "" ? target.reply_to : target.from_addr;
  const toKeys = new Set(splitAddresses(to).map(keyOf));
  const everyone = splitAddresses(`${target.to_addr},${target.cc}`);
  const isOther = (a: string) => {
    const k = keyOf(a);
    return !toKeys.has(k) && k !== me;
  };
  let cc = "";
  if (replyAll) {
    const kept: string[] = [];
    const keptKeys = new Set<string>();
    for (const a of everyone) {
      const k = keyOf(a);
      if (!isOther(a) || keptKeys.has(k)) continue;
      keptKeys.add(k);
      kept.push(a);
    }
    cc = kept.join(", ");
  }
  return { to, cc, subject: replySubject(last.subject), target, hasOthers: everyone.some(isOther) };
}

export interface ForwardedMessage {
  id: string;
  from_addr: string;
  to_addr: string;
  cc: string;
  subject: string;
  date: string;
  body_text: string;
}

export function forwardBody(m: ForwardedMessage): string {
  const lines = [
    "",
    "---------- Persiųstas laiškas ----------",
    `Nuo: ${m.from_addr}`,
    `Data: ${m.date}`,
    `Tema: ${m.subject}`,
    `Kam: ${m.to_addr}`,
  ];
  if (m.cc !== "") lines.push(`Cc: ${m.cc}`);
  lines.push("", m.body_text);
  return "\n" + lines.join("\n");
}
