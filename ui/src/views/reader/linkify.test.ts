import { describe, expect, it } from "vitest";
import { linkify } from "./linkify";

describe("linkify", () => {
  it.each([
    ["Žr. https://ex.lt/a?b=1.", [{ text: "Žr. " }, { text: "https://ex.lt/a?b=1.", href: "https://ex.lt/a?b=1." }]],
    ["(www.ex.lt/x)", [{ text: "(" }, { text: "www.ex.lt/x", href: "https://www.ex.lt/x" }, { text: ")" }]],
    ["Rašyk ona.o+x@pastas.lt", [{ text: "Rašyk " }, { text: "ona.o+x@pastas.lt", href: "mailto:ona.o+x@pastas.lt" }]],
    ['<a href="http://x.lt/p">', [{ text: '<a href="' }, { text: "http://x.lt/p", href: "http://x.lt/p" }, { text: '">' }]],
    ["javascript:alert(1) ftp://x", [{ text: "javascript:alert(1) ftp://x" }]],
    ["[https://ex.lt]", [{ text: "[" }, { text: "https://ex.lt", href: "https://ex.lt" }, { text: "]" }]],
    ["", []],
  ])("%s", (text, want) => {
    expect(linkify(text)).toEqual(want);
  });
});
