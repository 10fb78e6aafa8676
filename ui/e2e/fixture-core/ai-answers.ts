// Answers of the AI commands for the ask panel, digest and projects flows.
import type { AskResult, AskSource, Digest } from "../../src/lib/types";
import { FIXTURE_NOW } from "./data";

const DAY = 86_400_000;

export function askSource(n: number, over: Partial<AskSource> = {}): AskSource {
  return {
    n,
    account_id: "main",
    account_email: "aiste@tarnbell.lt",
    thread_id: "t1",
    subject: "Susitikimas ketvirtadienį",
    from: '"Šarūnas Jonaitis" <sarunas@pavyzdys.lt>',
    date_ms: FIXTURE_NOW - DAY,
    ...over,
  };
}

// Cites sources 3 and 7 and a number no source has; carries markup that
// must stay text.
export const CITED_ANSWER: AskResult = {
  answer: 'Kaina – 1 200 € [3], terminas – sausio 15 d. [7]. Dar minėta [9]. <img src="x" onerror="window.__hit=1"><b>ne</b>',
  sources: [
    askSource(3, { thread_id: "t7", subject: "Sąskaita Nr. 42", from: "Buhalterija <saskaitos@imone.lt>", date_ms: FIXTURE_NOW - 2 * DAY }),
    askSource(7, { subject: "", from: "<jonas@pavyzdys.lt>", date_ms: Date.UTC(2025, 5, 3, 9, 0) }),
  ],
  searched: 14,
};

export const DIGEST_TODAY: Digest = {
  summary: "Šiandien laukia du atsakymai ir viena sąskaita.",
  open: [
    { thread_id: "t1", subject: "Susitikimas ketvirtadienį", text: "Šarūnas laukia atsakymo dėl laiko", amount: null },
    { thread_id: "", subject: "", text: "Paskambinti Jonui <b>šiandien</b>", amount: null },
  ],
  dev_tasks: [
    { thread_id: "t2", subject: "Klaida prisijungiant", text: "Pataisyti prisijungimą", amount: null },
    { thread_id: "t2", subject: "Klaida prisijungiant", text: "Atnaujinti API raktą", amount: null },
  ],
  billing: [
    { thread_id: "t7", subject: "Sąskaita Nr. 42", text: "Išrašyti sąskaitą UAB Medis", amount: "1 200,00 €" },
    { thread_id: "t7", subject: "Sąskaita Nr. 42", text: "Konsultacija", amount: "" },
  ],
  answered: [],
  other: "Naujienlaiškiai ir pranešimai apie nuolaidas.",
  threads: 6,
};

export const DIGEST_WEEK: Digest = {
  summary: "",
  open: [],
  dev_tasks: [],
  billing: [],
  answered: [{ thread_id: "t3", subject: "Savaitės pasiūlymai", text: "Atsakyta dėl nuolaidų", amount: null }],
  other: "",
  threads: 23,
};
