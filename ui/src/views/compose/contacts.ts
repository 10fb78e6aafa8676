// Ranking and formatting of address-book proposals, and the one contacts
// cache of the page.

export interface ContactEntry {
  name: string;
  email: string;
  score: number;
}

// Lower-case without diacritics, so that "sarunas" matches "Šarūnas".
export function fold(text: string): string {
  return text.toLowerCase().normalize("NFD").replace(/\p{M}/gu, "");
}

// Addresses already written in the head of a field, lower-cased.
export function typedAddresses(head: string): Set<string> {
  const out = new Set<string>();
  for (const run of head.match(/[^\s<>,;"]+/g) ?? []) {
    if (/.@./.test(run)) out.add(run.toLowerCase());
  }
  return out;
}

// Splits a field's value into the addresses already given and the one typed.
export function splitField(value: string): { head: string; token: string } {
  const cut = Math.max(value.lastIndexOf(","), value.lastIndexOf(";"));
  return { head: value.slice(0, cut + 1), token: value.slice(cut + 1).trim() };
}

export function rankContacts(
  contacts: ContactEntry[],
  query: string,
  exclude: Set<string>,
  limit = 7,
): ContactEntry[] {
  const q = fold(query);
  if (q === "") return [];
  const ranked: { c: ContactEntry; rank: number; at: number }[] = [];
  contacts.forEach((c, at) => {
    if (exclude.has(c.email)) return;
    const name = fold(c.name);
    let rank: number;
    if (c.email.startsWith(q) || name.startsWith(q)) rank = 0;
    else if (name.split(/[\s,.-]+/).some((w) => w !== "" && w.startsWith(q))) rank = 1;
    else if (c.email.includes(q) || name.includes(q)) rank = 2;
    else return;
    ranked.push({ c, rank, at });
  });
  ranked.sort((a, b) => a.rank - b.rank || b.c.score - a.c.score || a.at - b.at);
  return ranked.slice(0, limit).map((r) => r.c);
}

export function formatContact(c: { name: string; email: string }): string {
  if (c.name === "") return c.email;
  const name = /[",;<>@]/.test(c.name) ? `"${c.name.replaceAll('"', "")}"` : c.name;
  return `${name} <${c.email}>`;
}

// The field's new value after choosing a proposal.
export function chooseContact(head: string, c: ContactEntry): string {
  const h = head.trimEnd();
  return `${h}${h === "" ? "" : " "}${formatContact(c)}, `;
}

export const CONTACTS_FRESH_MS = 300_000;

export interface ContactsCache {
  load(): Promise<ContactEntry[]>;
  // The last list fetched, if any (shown at once by a newly mounted field).
  cached(): ContactEntry[] | null;
  reset(): void;
}

// One cache with one request in flight at a time for the whole page.
export function makeContactsCache(
  fetchList: () => Promise<ContactEntry[]>,
  now: () => number = Date.now,
): ContactsCache {
  let list: ContactEntry[] | null = null;
  let fetchedAt = -Infinity;
  let inFlight: Promise<ContactEntry[]> | null = null;
  let generation = 0;
  return {
    load() {
      if (list && now() - fetchedAt < CONTACTS_FRESH_MS) return Promise.resolve(list);
      if (inFlight) return inFlight;
      const gen = generation;
      const p = fetchList().then(
        (fresh) => {
          if (gen === generation) {
            list = fresh;
            fetchedAt = now();
          }
          return fresh;
        },
        () => list ?? [],
      );
      inFlight = p;
      const done = () => {
        if (inFlight === p) inFlight = null;
      };
      p.then(done, done);
      return p;
    },
    cached: () => list,
    reset() {
      list = null;
      fetchedAt = -Infinity;
      inFlight = null;
      generation++;
    },
  };
}
