// @vitest-environment jsdom
import { describe, expect, test } from "vitest";
import { applyWholeStyle } from "./sigHtml";
import { linkHref, pictureWidth } from "./signatureRules";

const GEORGIA = "Georgia, serif";

describe("signature rules", () => {
  test("the same font twice leaves one wrapper and no inner font", () => {
    const start = '<p style="font-family: Times; color: red">Aistė</p><font face="Arial" size="3">UAB</font>';
    const once = applyWholeStyle(start, "font-family", GEORGIA);
    const twice = applyWholeStyle(once, "font-family", GEORGIA);
    expect(twice).toBe(once);
    const doc = new DOMParser().parseFromString(twice, "text/html");
    expect(doc.querySelectorAll("[data-sig]")).toHaveLength(1);
    expect(doc.body.children).toHaveLength(1);
    expect(twice.match(/font-family/g)).toHaveLength(1);
    expect(doc.querySelector("p")!.getAttribute("style")).toBe("color: red;");
    expect(doc.querySelector("font")!.hasAttribute("face")).toBe(false);
    expect(doc.querySelector("font")!.getAttribute("size")).toBe("3");
  });

  test("size keeps the font; an empty choice removes the property", () => {
    const withFont = applyWholeStyle("Aistė", "font-family", GEORGIA);
    const sized = applyWholeStyle(withFont, "font-size", "14px");
    expect(sized).toContain("font-family: Georgia, serif");
    expect(sized).toContain("font-size: 14px");
    expect(applyWholeStyle(sized, "font-size", "")).toBe(withFont);
  });

  test("a marked element that is not alone is wrapped again", () => {
    const out = applyWholeStyle('<div data-sig="">a</div><p>b</p>', "font-size", "12px");
    const doc = new DOMParser().parseFromString(out, "text/html");
    expect(doc.body.children).toHaveLength(1);
    expect(doc.body.firstElementChild!.getAttribute("style")).toBe("font-size: 12px;");
  });

  test.each<[string, string | null]>([
    ["  ", null],
    ["tarnbell.lt", "https://tarnbell.lt"],
    ["HTTP://x.lt", "HTTP://x.lt"],
    ["https://x.lt/a b", "https://x.lt/a b"],
    ["mailto:a@b.lt", "mailto:a@b.lt"],
    ["TEL:+37060000000", "TEL:+37060000000"],
    ["javascript:alert(1)", "https://javascript:alert(1)"],
    ["data:text/html,x", "https://data:text/html,x"],
  ])("link %j → %j", (text, href) => expect(linkHref(text)).toBe(href));

  test.each([
    [3, 16],
    [150, 150],
    [99.6, 100],
    [4000, 600],
  ])("picture width %d → %d", (v, w) => expect(pictureWidth(v)).toBe(w));
});
