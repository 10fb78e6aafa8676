// Rules of the ask-your-mail panel: the conversation's turns, the history
// sent with a question, the answer's references and the offered questions.
import type { AskSource, AskTurn, Project } from "@/lib/types";

// One question and, once answered, its answer with sources or its error.
export interface AskTurnState {
  q: string;
  a?: string;
  sources?: AskSource[];
  error?: string;
  loading?: boolean;
}

export const isPending = (turns: AskTurnState[]) => turns.some((t) => t.loading);

// Only answered turns go back to the AI as history: a failed or pending
// question has nothing to add and would only confuse the next answer.
export function askHistory(turns: AskTurnState[]): AskTurn[] {
  return turns.filter((t) => !t.loading && t.error === undefined && t.a !== undefined).map((t) => ({ q: t.q, a: t.a! }));
}

export type AnswerPart =
  | { kind: "text"; text: string }
  | { kind: "cite"; position: number; source: AskSource };

// The answer text cut at its "[n]" references. Each reference becomes the
// position (from 1) of the source numbered n; a reference to no source is
// dropped together with its brackets.
export function answerParts(answer: string, sources: AskSource[]): AnswerPart[] {
  const parts: AnswerPart[] = [];
  let text = "";
  let last = 0;
  for (const m of answer.matchAll(/\[(\d+)\]/g)) {
    text += answer.slice(last, m.index);
    last = m.index + m[0].length;
    const n = Number(m[1]);
    const index = sources.findIndex((s) => s.n === n);
    if (index < 0) continue;
    if (text) parts.push({ kind: "text", text });
    text = "";
    parts.push({ kind: "cite", position: index + 1, source: sources[index] });
  }
  text += answer.slice(last);
  if (text) parts.push({ kind: "text", text });
  return parts;
}

const FIXED_QUESTIONS = [
  "Dėl kokios kainos ir terminų sutarėme paskutiniame pasiūlyme?",
  "Kas pažadėjo man ką nors atsiųsti ir dar neatsiuntė?",
  "Kada paskutinį kartą susirašinėjau su buhaltere ir apie ką?",
];

export function suggestedQuestions(projects: Project[]): string[] {
  const own = projects.slice(0, 2).map((p) => `Kokia dabartinė „${p.name}“ situacija ir kas laukia toliau?`);
  return [...own, ...FIXED_QUESTIONS].slice(0, 4);
}

// A source's date: month and day this year, with the year otherwise.
export function sourceDate(ms: number, now: Date = new Date()): string {
  const d = new Date(ms);
  const options: Intl.DateTimeFormatOptions =
    d.getFullYear() === now.getFullYear() ? { month: "short", day: "numeric" } : { year: "numeric", month: "short", day: "numeric" };
  return d.toLocaleDateString("lt-LT", options);
}

export const subjectOrNone = (subject: string) => subject || "(be temos)";
