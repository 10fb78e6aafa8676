import { describe, expect, it } from "vitest";
import { forwardBody, forwardSubject } from "./forward";

describe("forward", () => {
  it.each([
    ["Susitikimas", "Fwd: Susitikimas"],
    ["PERS : Sąskaita", "PERS : Sąskaita"],
    ["fw:x", "fw:x"],
    ["Fwd: a", "Fwd: a"],
    ["Persiuntimas", "Fwd: Persiuntimas"],
    ["", "Fwd: "],
  ])("%s", (subject, want) => {
    expect(forwardSubject(subject)).toBe(want);
  });

  it("writes the header, Cc only when there is one, and the text after an empty line", () => {
    const m = { id: "1", subject: "Tema", from_addr: "Ona <o@x.lt>", to_addr: "j@x.lt", cc: "", date: "Tue, 1 Dec 2026", body_text: "Labas" };
    expect(forwardBody(m)).toBe("\n\n---------- Persiųstas laiškas ----------\nNuo: Ona <o@x.lt>\nData: Tue, 1 Dec 2026\nTema: Tema\nKam: j@x.lt\n\nLabas");
    expect(forwardBody({ ...m, cc: "a@x.lt" })).toContain("Kam: j@x.lt\nCc: a@x.lt\n\nLabas");
  });
});
