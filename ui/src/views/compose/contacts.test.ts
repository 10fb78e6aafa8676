import { describe, expect, it, vi } from "vitest";
import { chooseContact, formatContact, makeContactsCache, rankContacts, splitField, typedAddresses, type ContactEntry } from "./contacts";

const c = (name: string, email: string, score: number): ContactEntry => ({ name, email, score });

describe("rankContacts", () => {
  const book = [
    c("", "xjo@x.lt", 90),
    c("Petras Jonaitis", "petras@x.lt", 50),
    c("Jolanta", "jolanta@x.lt", 1),
    c("Šarūnas Šimkus", "sarunas@y.lt", 5),
    c("Rūta", "ruta@x.lt", 3),
  ];
  it.each([
    { q: "jo", want: ["jolanta@x.lt", "petras@x.lt", "xjo@x.lt"] },
    { q: "JO", want: ["jolanta@x.lt", "petras@x.lt", "xjo@x.lt"] },
    { q: "sarunas", want: ["sarunas@y.lt"] },
    { q: "šimk", want: ["sarunas@y.lt"] },
    { q: "ruta", want: ["ruta@x.lt"] },
    { q: "", want: [] },
    { q: "zzz", want: [] },
  ])("$q", ({ q, want }) => {
    expect(rankContacts(book, q, new Set()).map((x) => x.email)).toEqual(want);
  });

  it("ranks by score within a rank and keeps list order on ties", () => {
    const list = [c("Ana A", "a1@x.lt", 1), c("Ana B", "a2@x.lt", 9), c("Ana C", "a3@x.lt", 1)];
    expect(rankContacts(list, "ana", new Set()).map((x) => x.email)).toEqual(["a2@x.lt", "a1@x.lt", "a3@x.lt"]);
  });

  it("leaves out addresses typed earlier and stops at the limit", () => {
    const { head } = splitField("Jolanta <Jolanta@x.lt>, xjo@x.lt; jo");
    expect(rankContacts(book, "jo", typedAddresses(head)).map((x) => x.email)).toEqual(["petras@x.lt"]);
    const many = Array.from({ length: 12 }, (_, i) => c("", `a${i}@x.lt`, i));
    expect(rankContacts(many, "a", new Set())).toHaveLength(7);
    expect(rankContacts(many, "a", new Set(), 3).map((x) => x.score)).toEqual([11, 10, 9]);
  });
});

describe("fields", () => {
  it.each([
    ["", { head: "", token: "" }],
    ["jo", { head: "", token: "jo" }],
    ["a@x.lt, b@x.lt;  ona ", { head: "a@x.lt, b@x.lt;", token: "ona" }],
  ])("splitField(%j)", (v, want) => expect(splitField(v)).toEqual(want));

  it("finds only runs with something on both sides of @", () => {
    expect([...typedAddresses('"Ona" <Ona@X.lt>, @x, y@, a@b;c@d')]).toEqual(["ona@x.lt", "a@b", "c@d"]);
  });

  it.each([
    [c("", "a@x.lt", 0), "a@x.lt"],
    [c("Ona Petraitė", "ona@x.lt", 0), "Ona Petraitė <ona@x.lt>"],
    [c("Petraitė, Ona", "ona@x.lt", 0), '"Petraitė, Ona" <ona@x.lt>'],
    [c('Ona "Oni" P.', "ona@x.lt", 0), '"Ona Oni P." <ona@x.lt>'],
    [c('"Ona" <x>', "ona@x.lt", 0), '"Ona <x>" <ona@x.lt>'],
  ])("formatContact %#", (contact, want) => expect(formatContact(contact)).toBe(want));

  it("choosing a proposal completes the last address", () => {
    expect(chooseContact("a@x.lt,  ", c("Ona", "ona@x.lt", 0))).toBe("a@x.lt, Ona <ona@x.lt>, ");
    expect(chooseContact("", c("", "ona@x.lt", 0))).toBe("ona@x.lt, ");
  });
});

describe("contacts cache", () => {
  it("asks once for many fields, again after five minutes, keeps the old list on failure", async () => {
    let now = 0;
    const fetch = vi.fn<() => Promise<ContactEntry[]>>();
    const cache = makeContactsCache(fetch, () => now);
    fetch.mockResolvedValueOnce([c("A", "a@x.lt", 1)]);
    const [x, y] = await Promise.all([cache.load(), cache.load()]);
    expect(x).toBe(y);
    expect(fetch).toHaveBeenCalledTimes(1);
    now = 299_999;
    await cache.load();
    expect(fetch).toHaveBeenCalledTimes(1);
    now = 300_000;
    fetch.mockRejectedValueOnce("Tinklo klaida");
    expect(await cache.load()).toEqual([c("A", "a@x.lt", 1)]);
    fetch.mockResolvedValueOnce([]);
    expect(await cache.load()).toEqual([]);
    expect(fetch).toHaveBeenCalledTimes(3);
  });

  it("forgets the list and a request in flight when the mailbox changes", async () => {
    const answers: ((v: ContactEntry[]) => void)[] = [];
    const fetch = vi.fn(() => new Promise<ContactEntry[]>((r) => answers.push(r)));
    const cache = makeContactsCache(fetch);
    const first = cache.load();
    cache.reset();
    const second = cache.load();
    expect(fetch).toHaveBeenCalledTimes(2);
    answers[0]([c("Old", "old@x.lt", 1)]);
    await first;
    expect(cache.cached()).toBeNull();
    answers[1]([c("New", "new@x.lt", 1)]);
    await second;
    expect(cache.cached()?.[0].email).toBe("new@x.lt");
  });

  it("fails to an empty list with nothing cached", async () => {
    const cache = makeContactsCache(() => Promise.reject(new Error("x")));
    expect(await cache.load()).toEqual([]);
  });
});
