import { describe, expect, it } from "vitest";
import type { DigestItem } from "@/lib/types";
import { billingText, devTasksText, DIGEST_FRESH_MS, freshEntry } from "./digestRules";

const item = (text: string, amount: string | null = null): DigestItem => ({ thread_id: "t1", subject: "Tema", text, amount });

describe("copy texts", () => {
  it.each<[string, DigestItem[], string]>([
    ["numbered from 1, one task a line", [item("Pataisyti prisijungimą"), item("Atnaujinti API raktą")], "1. Pataisyti prisijungimą\n2. Atnaujinti API raktą"],
    ["one task", [item("Vienas")], "1. Vienas"],
    ["none", [], ""],
  ])("developer tasks: %s", (_name, items, want) => expect(devTasksText(items)).toBe(want));

  it.each<[string, DigestItem[], string]>([
    ["amount after a dash when there is one", [item("Sąskaita UAB Medis", "1 200,00 €"), item("Konsultacija be sumos"), item("Tuščia suma", "")], "Sąskaita UAB Medis – 1 200,00 €\nKonsultacija be sumos\nTuščia suma"],
    ["none", [], ""],
  ])("billing: %s", (_name, items, want) => expect(billingText(items)).toBe(want));
});

describe("freshEntry", () => {
  const entry = { digest: { summary: "", open: [], dev_tasks: [], billing: [], answered: [], other: "", threads: 0 }, at: 1_000_000 };
  it.each<[string, number, boolean]>([
    ["just fetched", 1_000_000, true],
    ["a moment before 15 minutes", 1_000_000 + DIGEST_FRESH_MS - 1, true],
    ["at 15 minutes", 1_000_000 + DIGEST_FRESH_MS, false],
    ["later", 1_000_000 + 2 * DIGEST_FRESH_MS, false],
  ])("%s", (_name, now, fresh) => expect(freshEntry(entry, now) !== undefined).toBe(fresh));

  it("no entry is never fresh", () => expect(freshEntry(undefined, 0)).toBeUndefined());
});
