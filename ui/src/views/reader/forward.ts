// The composer's opening record for forwarding a received message.
export interface ForwardSource {
  id: string;
  subject: string;
  from_addr: string;
  to_addr: string;
  cc: string;
  date: string;
  body_text: string;
}

const FORWARD_PREFIX = /^(fwd|fw|pers)\s*:/i;

export function forwardSubject(subject: string): string {
  return FORWARD_PREFIX.test(subject) ? subject : `Fwd: ${subject}`;
}

export function forwardBody(m: ForwardSource): string {
  const lines = [
    "",
    "---------- Persiųstas laiškas ----------",
    `Nuo: ${m.from_addr}`,
    `Data: ${m.date}`,
    `Tema: ${m.subject}`,
    `Kam: ${m.to_addr}`,
  ];
  if (m.cc) lines.push(`Cc: ${m.cc}`);
  lines.push("", m.body_text);
  return `\n${lines.join("\n")}`;
}

export function forwardRecord<M extends ForwardSource & { attachments: A[] }, A>(m: M) {
  return {
    subject: forwardSubject(m.subject),
    body: forwardBody(m),
    forwardFrom: m.id,
    forwardAttachments: m.attachments,
    draftKey: `fwd:${m.id}`,
  };
}
