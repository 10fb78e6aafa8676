import { describe, expect, it } from "vitest";
import type { AskSource } from "@/lib/types";
import { answerParts, askHistory, suggestedQuestions, sourceDate, type AnswerPart, type AskTurnState } from "./askRules";

const source = (n: number, subject = `Tema ${n}`): AskSource => ({
  n,
  account_id: "main",
  account_email: "as@tarnbell.lt",
  thread_id: `t${n}`,
  subject,
  from: `Siuntėjas ${n} <s${n}@pavyzdys.lt>`,
  date_ms: 0,
});

// Parts written short: text as itself, a reference as "#position→n".
const short = (parts: AnswerPart[]) => parts.map((p) => (p.kind === "text" ? p.text : `#${p.position}→${p.source.n}`));

describe("answerParts", () => {
  const sources = [source(3), source(7)];
  it.each<[string, string, string[]]>([
    ["references become positions in the source list", "Kaina 100 € [3], terminas penktadienis [7].", ["Kaina 100 € ", "#1→3", ", terminas penktadienis ", "#2→7", "."]],
    ["a number that no source has is dropped", "Taip [5], ir ne [3].", ["Taip , ir ne ", "#1→3", "."]],
    ["adjacent references", "Žr. [7][3]", ["Žr. ", "#2→7", "#1→3"]],
    ["the same source twice", "[3] ir vėl [3]", ["#1→3", " ir vėl ", "#1→3"]],
    ["brackets that are no reference stay text", "Sąrašas [a] ir [ 3 ] ir [3a]", ["Sąrašas [a] ir [ 3 ] ir [3a]"]],
    ["markup in the answer stays text", "<img src=x onerror=alert(1)> [3]", ["<img src=x onerror=alert(1)> ", "#1→3"]],
    ["an empty answer", "", []],
  ])("%s", (_name, answer, want) => expect(short(answerParts(answer, sources))).toEqual(want));

  it("drops every reference when there are no sources", () => {
    expect(short(answerParts("Nežinau [1].", []))).toEqual(["Nežinau ."]);
  });
});

describe("askHistory", () => {
  it("sends only answered turns, in order", () => {
    const turns: AskTurnState[] = [
      { q: "Pirmas?", a: "Pirmas atsakymas", sources: [] },
      { q: "Nepavyko?", error: "Nepavyko prisijungti: laikas baigėsi" },
      { q: "Tuščias?", a: "", sources: [] },
      { q: "Laukia?", loading: true },
    ];
    expect(askHistory(turns)).toEqual([
      { q: "Pirmas?", a: "Pirmas atsakymas" },
      { q: "Tuščias?", a: "" },
    ]);
  });
});

describe("suggestedQuestions", () => {
  const project = (id: number, name: string) => ({ id, name, description: "", threads: 0 });
  it.each<[string, ReturnType<typeof project>[], string[]]>([
    [
      "no projects: the three fixed questions",
      [],
      [
        "Dėl kokios kainos ir terminų sutarėme paskutiniame pasiūlyme?",
        "Kas pažadėjo man ką nors atsiųsti ir dar neatsiuntė?",
        "Kada paskutinį kartą susirašinėjau su buhaltere ir apie ką?",
      ],
    ],
    [
      "one project leads, then the fixed ones",
      [project(1, "Biudžetas")],
      [
        "Kokia dabartinė „Biudžetas“ situacija ir kas laukia toliau?",
        "Dėl kokios kainos ir terminų sutarėme paskutiniame pasiūlyme?",
        "Kas pažadėjo man ką nors atsiųsti ir dar neatsiuntė?",
        "Kada paskutinį kartą susirašinėjau su buhaltere ir apie ką?",
      ],
    ],
    [
      "only the first two projects, four questions in all",
      [project(1, "Biudžetas"), project(2, "Svetainė"), project(3, "Kelionės")],
      [
        "Kokia dabartinė „Biudžetas“ situacija ir kas laukia toliau?",
        "Kokia dabartinė „Svetainė“ situacija ir kas laukia toliau?",
        "Dėl kokios kainos ir terminų sutarėme paskutiniame pasiūlyme?",
        "Kas pažadėjo man ką nors atsiųsti ir dar neatsiuntė?",
      ],
    ],
  ])("%s", (_name, projects, want) => expect(suggestedQuestions(projects)).toEqual(want));
});

describe("sourceDate", () => {
  const now = new Date(2026, 11, 16, 10, 0);
  it.each<[string, number, RegExp]>([
    ["this year: month and day only", new Date(2026, 2, 5, 9, 0).getTime(), /^kov\.? 5 d\.$|^03-05$/],
    ["an earlier year keeps the year", new Date(2025, 11, 31, 23, 30).getTime(), /2025/],
  ])("%s", (_name, ms, want) => expect(sourceDate(ms, now)).toMatch(want));
});
