// What the window says of a mailbox whose store cannot be used.
import type { StoreProblem } from "@/lib/types";

export interface StoreProblemNotice {
  title: string;
  body: string;
  // What rebuilding costs; null where the store cannot be rebuilt.
  rebuild: string | null;
}

export function storeProblemNotice(p: StoreProblem, active: string): StoreProblemNotice {
  const name = p.mailbox.trim() || (p.account_id === "main" ? "pagrindinė dėžutė" : p.account_id);
  if (!p.can_rebuild) {
    return {
      title: `Pagrindinės dėžutės (${name}) duomenų faile rasta klaidų`,
      body: `${p.reason}. Programa jį naudoja toliau, bet dalis laiškų ar nustatymų gali būti neteisingi. Padarykite duomenų aplanko atsarginę kopiją.`,
      rebuild: null,
    };
  }
  const shown = active === p.account_id ? "" : " Dabar rodoma kita dėžutė.";
  return {
    title: `Nepavyko atidaryti dėžutės ${name}`,
    body: `${p.reason}.${shown}`,
    rebuild:
      "Dėžutę galima sukurti iš naujo: laiškai bus atsiųsti iš serverio dar kartą. Suplanuoti laiškai ir tai, kas žymėta tik šiame kompiuteryje (atidėjimai, kategorijos, santraukos, projektai), dings. Sugadintas failas neištrinamas – jis paliekamas duomenų aplanke kitu vardu.",
  };
}

// The problems still to show: those the user has not put off in this run.
export function shownProblems(all: StoreProblem[], putOff: ReadonlySet<string>): StoreProblem[] {
  return all.filter((p) => !putOff.has(p.account_id));
}
