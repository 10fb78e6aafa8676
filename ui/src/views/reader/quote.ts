// Finding the earlier correspondence in a message: in plain text (the line
// where the quoted history begins) and in HTML (the container a mail program
// put it in), so that the reader can fold it away and the composer can tell
// the user's own text from what is quoted.

export const QUOTE_SELECTORS = [
  ".gmail_quote",
  ".gmail_quote_container",
  "blockquote[type='cite']",
  "#appendonsend",
  "#divRplyFwdMsg",
  "div[id^='divRplyFwdMsg']",
  ".moz-cite-prefix",
  ".yahoo_quoted",
  ".protonmail_quote",
  "#mail-editor-reference-message-container",
  "div.OutlookMessageHeader",
  "hr#stopSpelling",
];

const WROTE = /(wrote|rašė|schrieb|écrit|escribió|scrisse|написал\(а\)|написал|napisał|kirjoitti|skrev)\s*:?\s*$/iu;
const SEPARATOR =
  /^\s*-{2,}\s*(original message|forwarded message|persiųstas laiškas|pradinis laiškas|originalus laiškas|ursprüngliche nachricht|message d'origine)\s*-{2,}/iu;
const SENDER_HEADER = /^\s*\*?(from|nuo|von|de|от)\s*:\*?\s+\S/iu;
const DATE_HEADER = /^\s*\*?(sent|date|išsiųsta|data|gesendet|envoyé|отправлено|kada)\s*:\*?\s+\S/iu;
const OPENER = /^(on|le|am|el|il|w dniu)\s/iu;
const LEADING_DATE = /^\d{4}[-.]\d{2}[-.]\d{2}/;
const YEAR_THEN_TIME = /\d{4}.*\d{1,2}:\d{2}/;

// Index of the first line of quoted history, or -1.
export function findQuoteStart(lines: string[]): number {
  for (let i = 0; i < lines.length; i++) {
    const n = lines[i].trim();
    if (!n) continue;
    if (SEPARATOR.test(n)) return i;
    const r = `${n} ${(lines[i + 1] ?? "").trim()}`;
    const dated = OPENER.test(n) || LEADING_DATE.test(n) || YEAR_THEN_TIME.test(n);
    if (dated && (WROTE.test(n) || WROTE.test(r))) return i;
    if (WROTE.test(n) && n.includes("@")) return i;
    if (SENDER_HEADER.test(n) && lines.slice(i + 1, i + 4).some((l) => DATE_HEADER.test(l))) return i;
    if (n.startsWith(">")) {
      const rest = lines.slice(i).filter((l) => l.trim() !== "");
      const quoted = rest.filter((l) => l.trim().startsWith(">")).length;
      if (quoted > 0.8 * rest.length) return i;
    }
  }
  return -1;
}

export interface QuoteSplit {
  main: string;
  quote: string;
}

function linesOf(text: string): string[] {
  return text.replace(/\r\n/g, "\n").split("\n");
}

// For received text: a mail that is nothing but a quote is shown whole.
export function splitQuote(text: string): QuoteSplit {
  const lines = linesOf(text);
  const whole = lines.join("\n");
  const i = findQuoteStart(lines);
  if (i <= 0) return { main: whole, quote: "" };
  const main = lines.slice(0, i).join("\n").trimEnd();
  if (main.trim() === "") return { main: whole, quote: "" };
  return { main, quote: lines.slice(i).join("\n") };
}

// For text being written: a text that holds only a quote (perhaps after a
// few empty lines) has nothing of the writer's own, so main is empty.
export function splitEditorQuote(text: string): QuoteSplit {
  const lines = linesOf(text);
  const whole = lines.join("\n");
  const i = findQuoteStart(lines);
  if (i < 0) return { main: whole, quote: "" };
  const main = lines.slice(0, i).join("\n").trimEnd();
  if (main.trim() === "") return { main: "", quote: whole };
  return { main, quote: lines.slice(i).join("\n") };
}

const CID_REF = /cid:([^"'\s)>]+)/gi;

function percentDecode(s: string): string {
  try {
    return decodeURIComponent(s);
  } catch {
    return s;
  }
}

// Content ids that the HTML refers to as "cid:…", percent-decoded.
export function cidReferences(html: string): Set<string> {
  const out = new Set<string>();
  for (const m of html.matchAll(CID_REF)) out.add(percentDecode(m[1]));
  return out;
}

// Replaces each "cid:" reference whose id has a data URL in `images`.
export function replaceCidReferences(html: string, images: ReadonlyMap<string, string>): string {
  if (images.size === 0) return html;
  return html.replace(CID_REF, (whole, id: string) => images.get(percentDecode(id)) ?? whole);
}

function firstInDocument(a: Element | null, b: Element): Element {
  if (!a) return b;
  return a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_PRECEDING ? b : a;
}

function findQuoteElement(body: HTMLElement): Element | null {
  let found: Element | null = null;
  for (const sel of QUOTE_SELECTORS) {
    const m = body.querySelector(sel);
    if (m) found = firstInDocument(found, m);
  }
  if (found) return found;
  for (const div of Array.from(body.querySelectorAll("div"))) {
    if (!(div.getAttribute("style") ?? "").includes("border-top")) continue;
    if (/^(from|nuo|von)\s*:/i.test((div.textContent ?? "").trimStart())) return div;
  }
  return null;
}

// Marks the quoted history of a parsed document with the class "pq-hidden"
// (the element, and everything after it up to the body) and tells whether
// it found one. A document whose text is all quote is left alone.
export function hideQuoteIn(doc: Document): boolean {
  const body = doc.body;
  if (!body) return false;
  const el = findQuoteElement(body);
  if (!el) return false;
  const before = doc.createRange();
  before.setStart(body, 0);
  before.setEndBefore(el);
  if (before.toString().trim() === "") return false;
  el.classList.add("pq-hidden");
  for (let n: Element | null = el; n && n !== body; n = n.parentElement) {
    for (let s = n.nextElementSibling; s; s = s.nextElementSibling) s.classList.add("pq-hidden");
  }
  return true;
}

export function hideHtmlQuote(html: string): { html: string; found: boolean } {
  const doc = new DOMParser().parseFromString(html, "text/html");
  if (!doc.body || !hideQuoteIn(doc)) return { html, found: false };
  return { html: `<!doctype html>${doc.documentElement.outerHTML}`, found: true };
}
