// The words of the server search for the active mailbox: a Gmail mailbox
// searches Gmail, any other its IMAP server.
import type { AccountKind } from "@/lib/types";

export interface SearchPlace {
  placeholder: string;
  searching(query: string): string;
  bar(query: string, found: number): string;
  found(found: number): string;
}

export function searchPlace(kind: AccountKind): SearchPlace {
  if (kind === "gmail") {
    return {
      placeholder: "Ieškoti… (Enter – visame Gmail)",
      searching: (q) => `Ieškoma Gmail: „${q}“…`,
      bar: (q, n) => `Gmail: „${q}“ · rasta ${n}`,
      found: (n) => `Gmail rasta: ${n}`,
    };
  }
  return {
    placeholder: "Ieškoti… (Enter – serveryje)",
    searching: (q) => `Ieškoma serveryje: „${q}“…`,
    bar: (q, n) => `Serveryje: „${q}“ · rasta ${n}`,
    found: (n) => `Serveryje rasta: ${n}`,
  };
}
