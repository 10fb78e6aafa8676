import { describe, expect, it } from "vitest";
import { forwardBody, forwardSubject, replySubject, replyTarget, type ShownMessage } from "./replyTarget";

const key = (a: string) => (/<([^>]*)>/.exec(a)?.[1] ?? a).trim().toLowerCase();
const ME = "me@example.lt";

function msg(id: string, from: string, to: string, cc = "", extra: Partial<ShownMessage> = {}): ShownMessage {
  return { id, from_addr: from, reply_to: "", to_addr: to, cc, subject: "Susitikimas", ...extra };
}

describe("replyTarget", () => {
  const cases: { name: string; shown: ShownMessage[]; all: boolean; to: string; cc: string; target: string | null; others: boolean }[] = [
    { name: "no message", shown: [], all: true, to: "", cc: "", target: null, others: false },
    {
      name: "the last message from someone else, not the user's own later one",
      shown: [msg("1", "Ona <ona@x.lt>", ME), msg("2", `Aš <${ME}>`, "ona@x.lt")],
      all: false, to: "Ona <ona@x.lt>", cc: "", target: "1", others: false,
    },
    {
      name: "all from the user: the last one, to its recipients",
      shown: [msg("1", ME, "a@x.lt"), msg("2", `Me <ME@EXAMPLE.LT>`, "Jonas <jonas@x.lt>, b@x.lt", "c@x.lt")],
      all: false, to: "Jonas <jonas@x.lt>, b@x.lt", cc: "", target: "2", others: true,
    },
    {
      name: "Reply-To wins over From",
      shown: [msg("1", "ona@x.lt", ME, "", { reply_to: "list@x.lt" })],
      all: false, to: "list@x.lt", cc: "", target: "1", others: false,
    },
    {
      name: "reply all drops the user, To addresses and repeats",
      shown: [msg("1", "Ona <ona@x.lt>", `${ME}, Petras <petras@x.lt>, ONA@x.lt`, "petras@X.lt, , rita@x.lt, Me <me@example.lt>")],
      all: true, to: "Ona <ona@x.lt>", cc: "Petras <petras@x.lt>, rita@x.lt", target: "1", others: true,
    },
    {
      name: "not replying to all leaves Cc empty but still sees others",
      shown: [msg("1", "ona@x.lt", `${ME}, rita@x.lt`)],
      all: false, to: "ona@x.lt", cc: "", target: "1", others: true,
    },
  ];
  it.each(cases)("$name", ({ shown, all, to, cc, target, others }) => {
    const r = replyTarget(shown, ME, all, key);
    expect(r.to).toBe(to);
    expect(r.cc).toBe(cc);
    expect(r.target?.id ?? null).toBe(target);
    expect(r.hasOthers).toBe(others);
  });

  it("takes the subject of the last shown message", () => {
    const r = replyTarget([msg("1", "a@x.lt", ME, "", { subject: "Pirmas" }), msg("2", ME, "a@x.lt", "", { subject: "RE: Antras" })], ME, false, key);
    expect(r.subject).toBe("RE: Antras");
  });
});

describe("subjects", () => {
  it.each([
    ["RE: Sąskaita", "RE: Sąskaita"],
    ["re:x", "re:x"],
    ["Sąskaita", "Re: Sąskaita"],
    ["Reikalas", "Re: Reikalas"],
    ["", "Re: "],
  ])("reply to %j is %j", (s, want) => expect(replySubject(s)).toBe(want));

  it.each([
    ["Pers: Ataskaita", "Pers: Ataskaita"],
    ["PERS : Ataskaita", "PERS : Ataskaita"],
    ["fw:x", "fw:x"],
    ["Fwd: x", "Fwd: x"],
    ["Persikėlimas", "Fwd: Persikėlimas"],
    ["Re: x", "Fwd: Re: x"],
    ["", "Fwd: "],
  ])("forward of %j is %j", (s, want) => expect(forwardSubject(s)).toBe(want));
});

describe("forwardBody", () => {
  const m = { id: "m1", from_addr: "Ona <ona@x.lt>", to_addr: "me@x.lt", cc: "", subject: "Tema", date: "2026-03-01", body_text: "Labas\nrytas" };
  it("puts the header above the text, Cc only when there is one", () => {
    expect(forwardBody(m)).toBe(
      "\n\n---------- Persiųstas laiškas ----------\nNuo: Ona <ona@x.lt>\nData: 2026-03-01\nTema: Tema\nKam: me@x.lt\n\nLabas\nrytas",
    );
    expect(forwardBody({ ...m, cc: "rita@x.lt" })).toContain("Kam: me@x.lt\nCc: rita@x.lt\n\nLabas");
  });
});
