import { describe, expect, it } from "vitest";
import { signatureBody, withQuote, withTemplate } from "./snippets";

describe("snippets", () => {
  const sigs = [{ name: "Darbo", body: "<b>A</b>" }, { name: "darbo", body: "x" }, { name: "Darbo", body: "second" }];
  it.each([
    ["Darbo", "<b>A</b>"],
    ["darbo", "x"],
    ["Darbo ", ""],
    ["", ""],
  ])("signatureBody(%j)", (name, want) => expect(signatureBody(sigs, name)).toBe(want));

  it.each([
    ["", "Šablonas", "Šablonas"],
    [" \n ", "Šablonas", "Šablonas"],
    ["Labas\n\n  ", "Šablonas", "Labas\n\nŠablonas"],
    ["Labas", "Š", "Labas\n\nŠ"],
  ])("withTemplate(%j)", (body, t, want) => expect(withTemplate(body, t)).toBe(want));

  it.each([
    ["Naujas  \n", "", "Naujas  \n"],
    ["Naujas  \n", "> senas", "Naujas\n\n> senas"],
  ])("withQuote(%j, %j)", (m, q, want) => expect(withQuote(m, q)).toBe(want));
});
