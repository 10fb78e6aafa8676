import { describe, expect, it } from "vitest";
import { addFiles, baseName, composeHeading, forwardInit } from "./composeInit";

describe("compose opening", () => {
  it("forwards a message with its attachments under its own key", () => {
    const att = [{ attachment_id: "a1", filename: "sąskaita.pdf", size: 1536 }];
    const init = forwardInit({ id: "m7", from_addr: "a@x.lt", to_addr: "b@x.lt", cc: "", subject: "PERS: Ataskaita", date: "d", body_text: "t", attachments: att });
    expect(init).toMatchObject({ draftKey: "fwd:m7", subject: "PERS: Ataskaita", forwardFrom: "m7", forwardAttachments: att });
    expect(init.body!.startsWith("\n\n---------- Persiųstas laiškas ----------\n")).toBe(true);
  });

  it.each([
    ["  Tema ", {}, "Tema"],
    ["", { forwardFrom: "m1" }, "Persiųsti"],
    [" ", { draftId: "d1" }, "Juodraštis"],
    ["", { draftKey: "new" }, "Naujas laiškas"],
  ])("heading of %j with %j", (subject, init, want) => expect(composeHeading(subject, init)).toBe(want));

  it("lists each chosen file once, in order", () => {
    expect(addFiles([], null)).toEqual([]);
    expect(addFiles(["/a"], "/b")).toEqual(["/a", "/b"]);
    expect(addFiles(["/a"], ["/c", "/a", "/c", "/d"])).toEqual(["/a", "/c", "/d"]);
  });

  it.each([
    ["/home/ona/Dokumentai/sutartis.pdf", "sutartis.pdf"],
    ["C:\\Users\\ona\\a b.docx", "a b.docx"],
    ["failas", "failas"],
  ])("baseName(%j)", (p, want) => expect(baseName(p)).toBe(want));
});
