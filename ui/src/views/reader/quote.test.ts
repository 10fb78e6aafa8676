// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { cidReferences, findQuoteStart, hideHtmlQuote, replaceCidReferences, splitEditorQuote, splitQuote } from "./quote";

const L = (s: string) => s.split("\n");

describe("findQuoteStart", () => {
  it.each([
    ["no quote at all", "Labas,\nkaip sekasi?\nJonas", -1],
    ["separator line", "Ačiū\n\n-----Original Message-----\nFrom: a", 2],
    ["Lithuanian separator", "Žr. žemiau\n---------- Persiųstas laiškas ----------\nNuo: x", 1],
    ["attribution and wrote on the next line", "Gerai.\n\nOn Tue, 3 Mar 2026 at 10:15, Ona Onaitė\nwrote:\n> sveiki", 2],
    ["attribution ending in wrote", "Tinka\nOn Mon, Jan 5, 2026 at 9:00 AM Jonas <j@x.lt> wrote:\n> a", 1],
    ["Lithuanian attribution by date", "Sutinku\n2026-03-03 10:15, Ona rašė:\n> a", 1],
    ["year and time without opener", "Gerai\nPirm., 2026 m. kovo 3 d. 10:15 Ona rašė:\n> a", 1],
    ["wrote with an address but no date", "Taip\nona@example.com wrote:\nsenas tekstas", 1],
    ["wrote without address or date is ordinary text", "Jis man wrote:\ntoliau", -1],
    ["From: with Sent: within three lines", "Ačiū\nFrom: Ona <o@x.lt>\nTo: j@x.lt\nSent: Monday\nSubject: x", 1],
    ["bold Outlook headers", "Ačiū\n*From:* Ona\n*Sent:* Monday", 1],
    ["From: alone is not a quote", "Ačiū\nFrom: Ona <o@x.lt>\nTo: j@x.lt\nCc: a\nSubject: x\nSent: late", -1],
    ["quote at line 0", "> senas\n> tekstas", 0],
    // from the first ">" line on: 4 of 5 non-empty lines quoted is not more than 80 %
    ["80 % is not enough", "Atsakymas\n> a\n> b\n> c\n> d\ne", -1],
    ["five of six is", "Atsakymas\n> a\n> b\n> c\n> d\n> e\nf", 1],
    ["blank lines are not counted", "Atsakymas\n> a\n\n\n> b", 1],
  ])("%s", (_name, text, want) => {
    expect(findQuoteStart(L(text))).toBe(want);
  });
});

describe("splitQuote and splitEditorQuote", () => {
  it.each([
    ["reply with attribution", "Gerai\r\n\r\nOn Mon, 2026 at 10:15 Ona wrote:\r\n> a", "Gerai", "On Mon, 2026 at 10:15 Ona wrote:\n> a", "Gerai"],
    ["no quote", "Tik tekstas\n", "Tik tekstas\n", "", "Tik tekstas\n"],
    ["only a quote", "> a\n> b", "> a\n> b", "", ""],
    ["only a quote after empty lines", "\n\n> a\n> b", "\n\n> a\n> b", "", ""],
  ])("%s", (_name, text, main, quote, editorMain) => {
    expect(splitQuote(text)).toEqual({ main, quote });
    expect(splitEditorQuote(text).main).toBe(editorMain);
  });

  it("an editor text that is all quote keeps the whole text as the quote", () => {
    expect(splitEditorQuote("> a\n> b")).toEqual({ main: "", quote: "> a\n> b" });
  });
});

describe("hideHtmlQuote", () => {
  const hidden = (html: string) => {
    const r = hideHtmlQuote(html);
    const doc = new DOMParser().parseFromString(r.html, "text/html");
    return { found: r.found, hidden: Array.from(doc.querySelectorAll(".pq-hidden")).map((e) => e.id || e.tagName) };
  };

  it.each([
    ["gmail quote and what follows it", `<div id="a">Ačiū</div><div class="gmail_quote" id="q">old</div><p id="after">x</p>`, true, ["q", "after"]],
    ["first of several containers in document order", `<p>Taip</p><blockquote type="cite" id="c">x</blockquote><div class="gmail_quote" id="g">y</div>`, true, ["c", "g"]],
    ["later siblings of the parents too", `<div><p>Gerai</p><div id="w"><div class="yahoo_quoted" id="y">x</div><p id="s">y</p></div><p id="p">z</p></div><div id="top">t</div>`, true, ["y", "s", "p", "top"]],
    ["Outlook header div", `<p>Sutinku</p><div id="o" style="border:none;border-top:solid #E1E1E1 1.0pt">From: Ona<br>Sent: x</div>`, true, ["o"]],
    ["border div that is not a header", `<p>Sutinku</p><div style="border-top:1px solid">Kitas tekstas</div>`, false, []],
    ["a mail that is only a quote stays whole", `<div class="gmail_quote">viskas</div>`, false, []],
    ["no container", `<p>Labas</p>`, false, []],
  ])("%s", (_name, html, found, ids) => {
    expect(hidden(html)).toEqual({ found, hidden: ids });
  });

  it("returns the input unchanged when nothing is found", () => {
    expect(hideHtmlQuote("<p>Labas</p>")).toEqual({ html: "<p>Labas</p>", found: false });
  });
});

describe("cid references", () => {
  it("collects ids in any case, percent-decoded, and replaces the loaded ones", () => {
    const html = `<img src="cid:logo%40x"><img src='CID:pic1'><div style="background:url(cid:bg)">`;
    expect([...cidReferences(html)]).toEqual(["logo@x", "pic1", "bg"]);
    const out = replaceCidReferences(html, new Map([["logo@x", "data:image/png;base64,AA"]]));
    expect(out).toBe(`<img src="data:image/png;base64,AA"><img src='CID:pic1'><div style="background:url(cid:bg)">`);
  });
});
