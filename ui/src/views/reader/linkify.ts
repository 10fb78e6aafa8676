// Addresses in plain text that become links: web addresses and e-mail
// addresses, each running until white space or a closing character.
const LINK = /(https?:\/\/[^\s<>"')\]]+|www\.[^\s<>"')\]]+|[\w.+-]+@[\w-]+\.[\w.-]+)/g;

export interface TextPiece {
  text: string;
  href?: string;
}

export function linkTarget(text: string): string {
  if (text.includes("@") && !text.startsWith("http")) return `mailto:${text}`;
  if (text.startsWith("www.")) return `https://${text}`;
  return text;
}

export function linkify(text: string): TextPiece[] {
  const out: TextPiece[] = [];
  let at = 0;
  for (const m of text.matchAll(LINK)) {
    const i = m.index ?? 0;
    if (i > at) out.push({ text: text.slice(at, i) });
    out.push({ text: m[0], href: linkTarget(m[0]) });
    at = i + m[0].length;
  }
  if (at < text.length) out.push({ text: text.slice(at) });
  return out;
}
