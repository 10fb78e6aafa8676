import { describe, expect, test } from "vitest";
import type { StoreProblem } from "@/lib/types";
import { shownProblems, storeProblemNotice } from "./storeProblems";

const problem = (over: Partial<StoreProblem>): StoreProblem => ({
  account_id: "a1",
  mailbox: "ona@example.lt",
  reason: "DB klaida: duomenų failas sugadintas (database disk image is malformed)",
  can_rebuild: true,
  ...over,
});

describe("a mailbox whose store cannot be used", () => {
  test.each<[string, StoreProblem, string, string, string, boolean]>([
    [
      "another mailbox is shown instead",
      problem({}),
      "main",
      "Nepavyko atidaryti dėžutės ona@example.lt",
      "DB klaida: duomenų failas sugadintas (database disk image is malformed). Dabar rodoma kita dėžutė.",
      true,
    ],
    ["it is the one shown", problem({}), "a1", "Nepavyko atidaryti dėžutės ona@example.lt", "DB klaida: duomenų failas sugadintas (database disk image is malformed).", true],
    ["no address: its id", problem({ mailbox: " " }), "main", "Nepavyko atidaryti dėžutės a1", "DB klaida: duomenų failas sugadintas (database disk image is malformed). Dabar rodoma kita dėžutė.", true],
    [
      "the main store, which is not rebuilt",
      problem({ account_id: "main", mailbox: "", can_rebuild: false, reason: "DB klaida: x" }),
      "main",
      "Pagrindinės dėžutės (pagrindinė dėžutė) duomenų faile rasta klaidų",
      "DB klaida: x. Programa jį naudoja toliau, bet dalis laiškų ar nustatymų gali būti neteisingi. Padarykite duomenų aplanko atsarginę kopiją.",
      false,
    ],
  ])("%s", (_n, p, active, title, body, rebuild) => {
    const notice = storeProblemNotice(p, active);
    expect(notice.title).toBe(title);
    expect(notice.body).toBe(body);
    expect(notice.rebuild !== null).toBe(rebuild);
    if (notice.rebuild) {
      // The user is told what goes and that the damaged file stays.
      expect(notice.rebuild).toContain("Suplanuoti laiškai");
      expect(notice.rebuild).toContain("neištrinamas");
    }
  });

  test("one put off is not shown again in this run; the others are", () => {
    const all = [problem({}), problem({ account_id: "a2" })];
    expect(shownProblems(all, new Set(["a1"]))).toEqual([all[1]]);
    expect(shownProblems(all, new Set())).toEqual(all);
  });
});
