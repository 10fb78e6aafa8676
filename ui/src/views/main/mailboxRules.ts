import type { AccountsInfo } from "@/lib/types";

// What the window says after adding a mailbox: an address already listed
// before was not added again, its mailbox was opened instead.
export function addedNotice(address: string, before: AccountsInfo): { title: string; again: boolean } {
  const wanted = address.trim().toLowerCase();
  const again = wanted !== "" && before.accounts.some((a) => a.email.trim().toLowerCase() === wanted);
  return again
    ? { title: `Dėžutė ${address} jau pridėta – perjungta į ją`, again }
    : { title: `Pridėta: ${address}`, again };
}
