// The document shown in a mail frame: the mail's HTML with its inline
// pictures put in, sanitised, its quoted history marked, remote content
// blocked when asked, and a policy and a style sheet of our own in front.
// Nothing in the frame runs: the frame has no scripts, and the page attaches
// whatever listeners it needs from outside.
import DOMPurify, { type DOMPurify as Purifier } from "dompurify";
import { hideQuoteIn, replaceCidReferences } from "./quote";

export const FRAME_STYLE =
  "<style>html,body{margin:0;padding:0;font-family:-apple-system,BlinkMacSystemFont,sans-serif;font-size:14px;line-height:1.5;color:#1f2328;background:#fff;word-wrap:break-word}body{padding:4px 16px 16px}img{max-width:100%;height:auto}a{color:#2563eb}table{max-width:100%}body.pq-collapsed .pq-hidden{display:none!important}</style>";

// What the frame's document may load: blocked, only pictures carried in the
// mail itself; shown, also pictures and style sheets from the web. Never
// scripts, frames, objects, media or forms.
export const BLOCKED_POLICY = "default-src 'none'; img-src data: cid:; style-src 'unsafe-inline'; font-src data:";
export const SHOWN_POLICY = "default-src 'none'; img-src data: cid: http: https:; style-src 'unsafe-inline' http: https:; font-src data:";

const FORBID_TAGS = ["script", "form", "input", "button", "iframe", "object", "embed"];

// Attributes through which an element loads something by itself.
const LOADING_ATTRS = ["src", "srcset", "background", "poster", "lowsrc", "dynsrc", "data", "href", "xlink:href"];

const REMOTE = /^\s*["']?\s*(?:https?:|\/\/)/i;
const REMOTE_IN_SRCSET = /(?:^|,)\s*(?:https?:|\/\/)/i;
const CSS_REMOTE_URL = /url\(\s*(["']?)\s*(?:https?:|\/\/)[^)]*\)/gi;
const CSS_IMPORT = /@import\b[^;]*;?/gi;
const CSS_REMOTE_STRING = /(["'])\s*(?:https?:|\/\/)[^"']*\1/gi;
const RAW_REMOTE_IMG = /<img\b[^>]*?\ssrc\s*=\s*["']?\s*https?:/i;
const RAW_REMOTE_URL = /url\(\s*["']?\s*https?:/i;

let purifier: Purifier | null = null;

function sanitizer(): Purifier {
  if (purifier) return purifier;
  const p = DOMPurify(window);
  // Links keep their address aside: the page opens it outside, the frame never follows it.
  p.addHook("afterSanitizeAttributes", (node) => {
    if (!(node instanceof Element) || (node.localName !== "a" && node.localName !== "area")) return;
    const href = node.getAttribute("href") ?? node.getAttribute("xlink:href");
    if (href === null) return;
    node.setAttribute("data-href", href);
    node.setAttribute("title", href);
    node.removeAttribute("xlink:href");
    node.setAttribute("href", "#");
  });
  purifier = p;
  return p;
}

function blockCss(css: string): { css: string; blocked: boolean } {
  const out = css.replace(CSS_REMOTE_URL, "none").replace(CSS_IMPORT, "").replace(CSS_REMOTE_STRING, '""');
  return { css: out, blocked: out !== css };
}

function isRemote(attr: string, value: string): boolean {
  return attr === "srcset" ? REMOTE_IN_SRCSET.test(value) : REMOTE.test(value);
}

// Renames every remote address so that nothing loads; tells whether there was any.
function blockRemote(root: Element): boolean {
  let found = false;
  for (const el of Array.from(root.querySelectorAll("*"))) {
    if (el.localName === "a" || el.localName === "area") continue;
    for (const attr of LOADING_ATTRS) {
      const value = el.getAttribute(attr);
      if (value === null || !isRemote(attr, value)) continue;
      el.setAttribute(`data-blocked-${attr.replace(":", "-")}`, value);
      el.removeAttribute(attr);
      found = true;
    }
    const style = el.getAttribute("style");
    if (style) {
      const b = blockCss(style);
      if (b.blocked) {
        el.setAttribute("style", b.css);
        found = true;
      }
    }
    if (el.localName === "style" && el.textContent) {
      const b = blockCss(el.textContent);
      if (b.blocked) {
        el.textContent = b.css;
        found = true;
      }
    }
  }
  return found;
}

export interface FrameText {
  text: string;
  quoteFound: boolean;
  remotePresent: boolean;
}

export function buildFrameText(html: string, images: ReadonlyMap<string, string>, blocked: boolean): FrameText {
  const withImages = replaceCidReferences(html, images);
  const root = sanitizer().sanitize(withImages, {
    WHOLE_DOCUMENT: true,
    RETURN_DOM: true,
    FORBID_TAGS,
  }) as HTMLElement;
  const doc = root.ownerDocument;
  const quoteFound = hideQuoteIn(doc);
  const blockedAny = blocked ? blockRemote(root) : false;
  const remotePresent = RAW_REMOTE_IMG.test(html) || RAW_REMOTE_URL.test(html) || blockedAny;
  const policy = `<meta http-equiv="Content-Security-Policy" content="${blocked ? BLOCKED_POLICY : SHOWN_POLICY}">`;
  let text = `<!doctype html>${root.outerHTML}`;
  const head = /<head\b[^>]*>/i.exec(text);
  text = head
    ? text.slice(0, head.index + head[0].length) + policy + FRAME_STYLE + text.slice(head.index + head[0].length)
    : policy + FRAME_STYLE + text;
  return { text, quoteFound, remotePresent };
}
