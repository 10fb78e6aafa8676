import { describe, expect, it } from "vitest";
import { baseImageName, newImage, pastedFiles, reencodePlan, sentWidth, sizeChoices, uniqueName } from "./images";

describe("image names", () => {
  it.each([
    ["image.png", "image/png", "paveikslelis.png"],
    ["image.jpeg", "image/jpeg", "paveikslelis.jpeg"],
    ["", "image/gif", "paveikslelis.gif"],
    ["", "image", "paveikslelis.png"],
    ["image2.png", "image/png", "image2.png"],
    ["Image.png", "image/png", "Image.png"],
    ["nuotrauka [1].jpg", "image/jpeg", "nuotrauka 1.jpg"],
    ["a\nb.png", "image/png", "ab.png"],
  ])("%j (%s) → %j", (name, type, want) => expect(baseImageName(name, type)).toBe(want));

  it("numbers repeats before the extension", () => {
    const used = new Set<string>();
    const names = ["image.png", "image.png", "image.png", "sąskaita", "sąskaita", "a.b.png", "a.b.png"].map((n) => {
      const name = uniqueName(baseImageName(n, "image/png"), used);
      used.add(name);
      return name;
    });
    expect(names).toEqual(["paveikslelis.png", "paveikslelis 2.png", "paveikslelis 3.png", "sąskaita", "sąskaita 2", "a.b.png", "a.b 2.png"]);
  });
});

describe("sizes", () => {
  it("shows wide images at 480 px at first", () => {
    expect(newImage("a.png", "data:", 1200, 800)).toMatchObject({ token: "[📷 a.png]", width: 480 });
    expect(newImage("a.png", "data:", 480, 10).width).toBe(0);
  });

  it.each([
    [{ w: 1200, width: 480 }, ["Mažas", "Vidutinis*", "Didelis", "Originalas"]],
    [{ w: 1200, width: 0 }, ["Mažas", "Vidutinis", "Didelis", "Originalas*"]],
    [{ w: 500, width: 480 }, ["Mažas", "Vidutinis*", "Originalas"]],
    [{ w: 240, width: 0 }, ["Originalas*"]],
    [{ w: 300, width: 800 }, ["Mažas", "Originalas*"]],
  ])("offers for %j", (img, want) => {
    expect(sizeChoices(img).map((s) => s.label + (s.current ? "*" : ""))).toEqual(want);
  });
});

describe("sending form", () => {
  const jpeg = "data:image/jpeg;base64,AAAA";
  it.each([
    { name: "a wide photo shown at 480 is sent 960 wide as JPEG", img: { src: jpeg, w: 1200, h: 900, width: 480 }, want: { width: 960, height: 720, type: "image/jpeg" }, sent: 480 },
    { name: "a small original is sent as it is", img: { src: jpeg, w: 1200, h: 900, width: 0 }, want: null, sent: null },
    { name: "a large original is redrawn at its own size", img: { src: jpeg + "A".repeat(600_000), w: 1200, h: 900, width: 0 }, want: { width: 1200, height: 900, type: "image/jpeg" }, sent: null },
    { name: "a GIF is never touched", img: { src: "data:image/gif;base64,R0", w: 1200, h: 900, width: 240 }, want: null, sent: 240 },
    { name: "a PNG stays PNG", img: { src: "data:image/png;base64,iV", w: 1000, h: 333, width: 240 }, want: { width: 480, height: 160, type: "image/png" }, sent: 240 },
    { name: "a narrow image shown smaller than twice its width keeps its width", img: { src: "data:image/webp;base64,U", w: 700, h: 100, width: 480 }, want: { width: 700, height: 100, type: "image/jpeg" }, sent: 480 },
  ])("$name", ({ img, want, sent }) => {
    expect(reencodePlan(img)).toEqual(want);
    expect(sentWidth(img)).toBe(sent);
  });
});

describe("pictures of a paste", () => {
  const png = new File(["x"], "image.png", { type: "image/png" });
  const pdf = new File(["x"], "a.pdf", { type: "application/pdf" });
  const item = (f: File | null, kind = "file") => ({ kind, type: f?.type ?? "text/plain", getAsFile: () => f }) as unknown as DataTransferItem;
  it.each([
    ["the files when there are", [png], [item(pdf)], [png]],
    ["else the items, as WebKitGTK gives them", [], [item(png), item(pdf), item(null, "string")], [png]],
    ["nothing from text alone", [], [item(null, "string")], []],
  ] as const)("%s", (_n, files, items, want) => {
    expect(pastedFiles({ files: files as unknown as FileList, items: items as unknown as DataTransferItemList })).toEqual(want);
  });
});
