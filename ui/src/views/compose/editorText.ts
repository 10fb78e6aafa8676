// The body text (plain text with image tokens) and its editable form.

export interface EditorImage {
  token: string;
  name: string;
  src: string;
  w: number;
  h: number;
  // Chosen display width; 0 means the natural width.
  width: number;
}

export const TOKEN_RE = /\[📷 [^\]\n]+\]/g;

export function imageToken(name: string): string {
  return `[📷 ${name}]`;
}

export function displayWidth(img: Pick<EditorImage, "w" | "width">): number {
  return img.width > 0 && img.width < img.w ? img.width : img.w;
}

// Replaces the editor's content with the nodes of `text`. Built with DOM
// calls, never through markup, so typed text can never become elements.
export function renderValue(root: Element, text: string, images: EditorImage[]): void {
  const doc = root.ownerDocument;
  const byToken = new Map(images.map((i) => [i.token, i]));
  const nodes: Node[] = [];
  const addText = (t: string) => {
    t.split("\n").forEach((line, i) => {
      if (i > 0) nodes.push(doc.createElement("br"));
      if (line !== "") nodes.push(doc.createTextNode(line));
    });
  };
  let at = 0;
  for (const m of text.matchAll(TOKEN_RE)) {
    const img = byToken.get(m[0]);
    if (!img) continue;
    addText(text.slice(at, m.index));
    nodes.push(imageElement(doc, img));
    at = m.index! + m[0].length;
  }
  addText(text.slice(at));
  if (text.endsWith("\n")) nodes.push(doc.createElement("br"));
  root.replaceChildren(...nodes);
}

export function imageElement(doc: Document, img: EditorImage): HTMLElement {
  const el = doc.createElement("img");
  el.setAttribute("data-token", img.token);
  el.setAttribute("src", img.src);
  el.setAttribute("width", String(displayWidth(img)));
  el.setAttribute("alt", img.name);
  el.setAttribute("draggable", "false");
  return el;
}

const BLOCKS = new Set(["DIV", "P", "LI"]);

function isBr(n: Node | null): boolean {
  return n !== null && n.nodeType === 1 && n.nodeName.toUpperCase() === "BR";
}

// The text of the editor's content, the reverse of renderValue.
export function readText(root: Node): string {
  let out = "";
  const walk = (node: Node) => {
    for (const child of Array.from(node.childNodes)) {
      if (child.nodeType === 3) {
        out += (child.nodeValue ?? "").replace(/\u00a0/g, " ");
        continue;
      }
      if (child.nodeType !== 1) continue;
      const name = child.nodeName.toUpperCase();
      if (name === "BR") {
        out += "\n";
      } else if (name === "IMG") {
        out += (child as Element).getAttribute("data-token") ?? "";
      } else if (BLOCKS.has(name)) {
        if (out !== "" && !out.endsWith("\n")) out += "\n";
        if (child.childNodes.length === 1 && isBr(child.firstChild)) continue;
        walk(child);
        if (!out.endsWith("\n")) out += "\n";
      } else {
        walk(child);
      }
    }
  };
  walk(root);
  if (isBr(lastVisible(root)) && out.endsWith("\n")) out = out.slice(0, -1);
  return out;
}

// The last child, passing over empty text nodes (splitting a text node at
// its end leaves one).
function lastVisible(root: Node): Node | null {
  let n = root.lastChild;
  while (n && n.nodeType === 3 && (n.nodeValue ?? "") === "") n = n.previousSibling;
  return n;
}

export const EMOTICONS: ReadonlyArray<readonly [string, string]> = [
  [":-)", "🙂"], [":)", "🙂"], ["=)", "🙂"],
  [":-D", "😃"], [":D", "😃"], ["=D", "😃"],
  ["xD", "😆"], ["XD", "😆"],
  [";-)", "😉"], [";)", "😉"],
  [":-(", "🙁"], [":(", "🙁"],
  [":'(", "😢"], [":'-(", "😢"],
  [":-P", "😛"], [":P", "😛"], [":-p", "😛"], [":p", "😛"],
  [":-O", "😮"], [":O", "😮"], [":-o", "😮"], [":o", "😮"],
  [":-*", "😘"], [":*", "😘"],
  [":-|", "😐"], [":|", "😐"],
  [":-/", "😕"], [":/", "😕"],
  ["B-)", "😎"], ["8-)", "😎"],
  ["<3", "\u2764\uFE0F"],
  ["</3", "💔"],
  ["(y)", "👍"], ["(Y)", "👍"], [":+1:", "👍"],
  ["(n)", "👎"], ["(N)", "👎"], [":-1:", "👎"],
  ["^_^", "😊"], ["^^", "😊"],
  ["o/", "👋"],
];

const EMOJI = new Map(EMOTICONS);
const ENDERS = /^[\s.,!?\u00a0]$/;
const BREAKS = /[ \u00a0\n\t]/;

export interface EmoticonHit {
  // Offsets of the emoticon within the text before the caret.
  start: number;
  end: number;
  emoji: string;
}

// `before` is the text node's text up to the caret. In typed mode its last
// character is the one just typed, which must end a word; before Enter the
// word ends at the caret.
export function findEmoticon(before: string, typed: boolean): EmoticonHit | null {
  if (before.length < 2) return null;
  let end = before.length;
  if (typed) {
    if (!ENDERS.test(before[end - 1])) return null;
    end -= 1;
  }
  let start = end;
  while (start > 0 && !BREAKS.test(before[start - 1])) start--;
  const emoji = EMOJI.get(before.slice(start, end));
  return emoji ? { start, end, emoji } : null;
}
