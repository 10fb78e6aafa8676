// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { BLOCKED_POLICY, FRAME_STYLE, SHOWN_POLICY, buildFrameText } from "./frameText";

const parse = (text: string) => new DOMParser().parseFromString(text, "text/html");

// Every address in the document that would still load something.
function liveAddresses(doc: Document): string[] {
  const out: string[] = [];
  for (const el of Array.from(doc.querySelectorAll("*"))) {
    for (const a of Array.from(el.attributes)) {
      if (a.name.startsWith("data-") || a.name === "title") continue;
      if (/https?:|\/\//i.test(a.value) && !(el.localName === "meta" && a.name === "content")) out.push(`${el.localName}[${a.name}]`);
    }
  }
  for (const s of Array.from(doc.querySelectorAll("style"))) if (/https?:|\/\//i.test(s.textContent ?? "")) out.push("style");
  return out;
}

describe("buildFrameText, blocked", () => {
  it.each([
    ["img src", `<img src="http://127.0.0.1:9/a.png">`],
    ["protocol-relative img", `<img src="//127.0.0.1:9/a.png">`],
    ["srcset", `<img src="data:image/gif;base64,R0lGOD" srcset="https://127.0.0.1:9/2.png 2x">`],
    ["table background", `<table background="http://127.0.0.1:9/t.png"><tr><td>x</td></tr></table>`],
    ["video poster and source", `<video poster="http://127.0.0.1:9/p.png"><source src="http://127.0.0.1:9/v.mp4"></video>`],
    ["audio", `<audio src="https://127.0.0.1:9/a.mp3"></audio>`],
    ["svg image", `<svg><image href="https://127.0.0.1:9/s.png"/></svg>`],
    ["style attribute url()", `<div style="background-image:url('http://127.0.0.1:9/b.png')">x</div>`],
    ["style sheet url() and @import", `<style>@import url(http://127.0.0.1:9/i.css); p{background:url(https://127.0.0.1:9/c.png)}</style><p>x</p>`],
    ["@import of a bare string", `<style>@import "https://127.0.0.1:9/i.css";</style><p>x</p>`],
    ["image-set strings", `<div style='background:image-set("https://127.0.0.1:9/x.png" 1x)'>x</div>`],
  ])("%s loads nothing and counts as remote content", (_n, html) => {
    const r = buildFrameText(html, new Map(), true);
    expect(liveAddresses(parse(r.text))).toEqual([]);
    expect(r.remotePresent).toBe(true);
    expect(r.text).toContain(BLOCKED_POLICY);
  });

  it.each([
    ["script", `<p>x</p><script>parent.hit=1</script>`],
    ["event handlers", `<img src="x" onerror="parent.hit=1"><body onload="parent.hit=1">`],
    ["svg onload", `<svg onload="parent.hit=1"><circle r="1"/></svg>`],
    ["meta refresh", `<head><meta http-equiv="refresh" content="0;url=http://127.0.0.1:9/"></head>`],
    ["form and inputs", `<form action="http://127.0.0.1:9/"><input name="a"><button>b</button></form>`],
    ["link stylesheet", `<head><link rel="stylesheet" href="http://127.0.0.1:9/l.css"></head><p>x</p>`],
    ["base href", `<head><base href="http://127.0.0.1:9/"></head><img src="a.png">`],
    ["frames and objects", `<iframe src="http://127.0.0.1:9/"></iframe><object data="http://127.0.0.1:9/"></object><embed src="http://127.0.0.1:9/">`],
  ])("%s is taken out", (_n, html) => {
    const doc = parse(buildFrameText(html, new Map(), true).text);
    expect(doc.querySelectorAll("script,form,input,button,iframe,object,embed,meta[http-equiv=refresh],base,link").length).toBe(0);
    for (const el of Array.from(doc.querySelectorAll("*")))
      expect(Array.from(el.attributes).filter((a) => a.name.startsWith("on"))).toEqual([]);
  });

  it("links keep their address aside and point nowhere; unsafe addresses are dropped", () => {
    const doc = parse(buildFrameText(`<a href="https://ex.lt/a">a</a><a href="javascript:parent.hit=1">j</a><a href="data:text/html,x">d</a><map><area href="https://ex.lt/m"></map>`, new Map(), true).text);
    const links = Array.from(doc.querySelectorAll("a, area")).map((a) => [a.getAttribute("href"), a.getAttribute("data-href")]);
    expect(links).toEqual([["#", "https://ex.lt/a"], [null, null], [null, null], ["#", "https://ex.lt/m"]]);
  });

  it("puts the policy and the style first in the head", () => {
    const r = buildFrameText(`<html><head><title>t</title></head><body>x</body></html>`, new Map(), true);
    expect(r.text.startsWith(`<!doctype html><html><head><meta http-equiv="Content-Security-Policy" content="${BLOCKED_POLICY}">${FRAME_STYLE}<title>`)).toBe(true);
  });
});

describe("buildFrameText, shown and inline", () => {
  it("keeps remote pictures when shown, with the wider policy", () => {
    const r = buildFrameText(`<img src="https://127.0.0.1:9/a.png">`, new Map(), false);
    expect(parse(r.text).querySelector("img")?.getAttribute("src")).toBe("https://127.0.0.1:9/a.png");
    expect(r.text).toContain(SHOWN_POLICY);
  });

  it("puts inline pictures in as data addresses in both modes, and a mail without remote content has no bar", () => {
    for (const blocked of [true, false]) {
      const r = buildFrameText(`<p>x</p><img src="cid:logo@x">`, new Map([["logo@x", "data:image/png;base64,AAAA"]]), blocked);
      expect(parse(r.text).querySelector("img")?.getAttribute("src")).toBe("data:image/png;base64,AAAA");
      expect(r.remotePresent).toBe(false);
    }
  });

  it("folds a quote", () => {
    const r = buildFrameText(`<p>Ačiū</p><div class="gmail_quote">senas</div>`, new Map(), true);
    expect(r.quoteFound).toBe(true);
    expect(parse(r.text).querySelector(".gmail_quote")?.classList.contains("pq-hidden")).toBe(true);
  });
});
