// Signature HTML transforms on a detached document: nothing here touches
// the live page (a pasted style sheet never restyles the window).
import DOMPurify from "dompurify";
import { isLocalPicture } from "./signatureRules";

function detachedBody(html: string): HTMLElement {
  const doc = document.implementation.createHTMLDocument("");
  doc.body.innerHTML = html;
  return doc.body;
}

export function sanitizeSignature(html: string): string {
  return DOMPurify.sanitize(html, {
    FORBID_TAGS: ["script", "style", "form", "input", "iframe", "meta", "title"],
    FORBID_ATTR: ["onerror", "onload"],
  });
}

// Sets (or with "" removes) a font-family or font-size on the whole
// signature: one wrapper marked data-sig holds it, no inner element keeps its own.
export function applyWholeStyle(html: string, prop: "font-family" | "font-size", value: string): string {
  const body = detachedBody(html);
  let wrapper: HTMLElement;
  const only = body.childNodes.length === 1 ? (body.firstElementChild as HTMLElement | null) : null;
  if (only !== null && only.hasAttribute("data-sig")) {
    wrapper = only;
  } else {
    wrapper = body.ownerDocument.createElement("div");
    wrapper.setAttribute("data-sig", "");
    while (body.firstChild) wrapper.appendChild(body.firstChild);
    body.appendChild(wrapper);
  }
  for (const el of wrapper.querySelectorAll<HTMLElement>("*")) {
    if (el.style) {
      el.style.removeProperty(prop);
      if (el.getAttribute("style") === "") el.removeAttribute("style");
    }
    if (el.tagName === "FONT") el.removeAttribute(prop === "font-family" ? "face" : "size");
  }
  if (value) wrapper.style.setProperty(prop, value);
  else wrapper.style.removeProperty(prop);
  if (wrapper.getAttribute("style") === "") wrapper.removeAttribute("style");
  return body.innerHTML;
}

function styleRules(text: string): CSSStyleRule[] {
  const sheet = new CSSStyleSheet();
  sheet.replaceSync(text);
  return [...sheet.cssRules].filter((r): r is CSSStyleRule => r instanceof CSSStyleRule);
}

// A signature copied from a desktop mail or word-processing program, made
// fit for mail: its style sheet moved onto the elements (without Times),
// no style, meta, title, link or Office paragraph elements, no comments.
export function cleanPastedHtml(html: string): string {
  const doc = new DOMParser().parseFromString(html, "text/html");
  const css = [...doc.querySelectorAll("style")]
    .map((s) => s.textContent ?? "")
    .join("\n")
    .replace(/<!--|-->/g, "");
  if (css.trim() !== "") {
    try {
      for (const rule of styleRules(css)) {
        let matched: NodeListOf<Element>;
        try {
          matched = doc.body.querySelectorAll(rule.selectorText);
        } catch {
          continue;
        }
        const family = rule.style.getPropertyValue("font-family");
        if (/times/i.test(family)) rule.style.removeProperty("font-family");
        const decls = rule.style.cssText.trim();
        if (decls === "") continue;
        for (const el of matched) {
          const own = el.getAttribute("style") ?? "";
          el.setAttribute("style", own ? `${decls} ${own}` : decls);
        }
      }
    } catch {
      // a sheet that cannot be read leaves the elements as they came
    }
  }
  for (const el of doc.querySelectorAll("style, meta, title, link")) el.remove();
  for (const el of [...doc.getElementsByTagName("o:p")]) el.remove();
  const walker = doc.createTreeWalker(doc.body, NodeFilter.SHOW_COMMENT);
  const comments: Node[] = [];
  while (walker.nextNode()) comments.push(walker.currentNode);
  comments.forEach((c) => c.parentNode?.removeChild(c));
  const inner = doc.body.innerHTML.trim();
  const bodyStyle = doc.body.getAttribute("style");
  return bodyStyle ? `<div style="${bodyStyle.replace(/"/g, "'")}">${inner}</div>` : inner;
}

export function plainTextHtml(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/\r?\n/g, "<br>");
}

// Pictures the copying program left as local files take the clipboard's
// images in order; with no HTML at all every image is appended.
export function fillPictures(html: string, images: string[], hadHtml: boolean): string {
  const body = detachedBody(html);
  const queue = [...images];
  for (const img of body.querySelectorAll("img")) {
    if (queue.length === 0) break;
    if (isLocalPicture(img.getAttribute("src") ?? "")) img.setAttribute("src", queue.shift()!);
  }
  if (!hadHtml)
    for (const src of images) {
      const img = body.ownerDocument.createElement("img");
      img.setAttribute("src", src);
      body.appendChild(img);
    }
  return body.innerHTML;
}

export function hasLocalPicture(html: string): boolean {
  return [...detachedBody(html).querySelectorAll("img")].some((img) => isLocalPicture(img.getAttribute("src") ?? ""));
}
