import { describe, expect, it } from "vitest";
import { displayWidth, findEmoticon, EMOTICONS, readText, renderValue, type EditorImage } from "./editorText";
import { el, markup } from "./fakeDom.test-util";

const img = (name: string, w = 100, width = 0): EditorImage => ({ token: `[📷 ${name}]`, name, src: `data:image/png;base64,${name}`, w, h: 50, width });

function render(text: string, images: EditorImage[] = []) {
  const root = el("div");
  renderValue(root as unknown as Element, text, images);
  return root;
}

describe("text to editor and back", () => {
  it.each([
    "",
    "a",
    "a\nb",
    "a\n",
    "\n",
    "a\n\n\nb\n\n",
    "<b>&amp;\"x\"</b>",
    "prieš [📷 a.png] po\n[📷 a.png]\n",
    "[📷 nėra.png] lieka tekstu",
    "[📷 a.png",
  ])("%j survives a round trip", (text) => {
    expect(readText(render(text, [img("a.png")]) as unknown as Node)).toBe(text);
  });

  it("makes elements only for known images, and text never becomes markup", () => {
    const root = render("<i>x</i>\n[📷 a.png][📷 b.png]\n", [img("a.png", 1200, 480)]);
    expect(markup(root)).toBe(
      '"<i>x</i>"<br><img data-token=[📷 a.png] src=data:image/png;base64,a.png width=480 alt=a.png draggable=false>"[📷 b.png]"<br><br>',
    );
  });

  it.each([
    { name: "blocks after typed lines", tree: el("div", "a", el("div", "b"), el("div", "c")), want: "a\nb\nc\n" },
    { name: "an empty block line", tree: el("div", "a", el("div", el("br"))), want: "a\n" },
    { name: "no-break spaces become spaces", tree: el("div", "a\u00a0b"), want: "a b" },
    { name: "images without a token give nothing", tree: el("div", "a", el("img"), "b"), want: "ab" },
    { name: "inline elements give their children", tree: el("div", el("span", "x", el("b", "y")), el("br"), "z"), want: "xy\nz" },
    { name: "paragraphs and items", tree: el("div", el("p", "a"), el("ul", el("li", "b"), el("li", "c"))), want: "a\nb\nc\n" },
    { name: "a trailing break after text", tree: el("div", "a", el("br")), want: "a" },
    { name: "an empty text node after the closing break", tree: el("div", "a", el("br"), el("br"), ""), want: "a\n" },
  ])("reads $name", ({ tree, want }) => {
    expect(readText(tree as unknown as Node)).toBe(want);
  });

  it.each([
    [{ w: 1200, width: 480 }, 480],
    [{ w: 300, width: 480 }, 300],
    [{ w: 300, width: 0 }, 300],
    [{ w: 300, width: 300 }, 300],
  ])("display width of %j is %d", (i, want) => expect(displayWidth(i)).toBe(want));
});

describe("findEmoticon", () => {
  it.each([
    { before: ":) ", typed: true, want: { start: 0, end: 2, emoji: "🙂" } },
    { before: "labas :-D!", typed: true, want: { start: 6, end: 9, emoji: "😃" } },
    { before: "eilutė\n<3.", typed: true, want: { start: 7, end: 9, emoji: "\u2764\uFE0F" } },
    { before: "a\u00a0(y)\u00a0", typed: true, want: { start: 2, end: 5, emoji: "👍" } },
    { before: "ok :P", typed: false, want: { start: 3, end: 5, emoji: "😛" } },
    { before: "a:) ", typed: true, want: null },
    { before: ":)a", typed: true, want: null },
    { before: ":)", typed: true, want: null },
    { before: "XD ", typed: true, want: { start: 0, end: 2, emoji: "😆" } },
    { before: "xd ", typed: true, want: null },
    { before: ")", typed: false, want: null },
  ])("$before ($typed)", ({ before, typed, want }) => expect(findEmoticon(before, typed)).toEqual(want));

  it("knows every emoticon once", () => {
    expect(EMOTICONS).toHaveLength(41);
    expect(new Set(EMOTICONS.map(([k]) => k)).size).toBe(41);
  });
});
