import { describe, expect, it } from "vitest";
import { shownStatus, type StatusLine } from "./searchStatus";

const found: StatusLine = { text: "Serveryje rasta: 1", search: { query: "sąskaita", withResults: true } };
const searching: StatusLine = { text: "Ieškoma serveryje: „sąskaita“…", search: { query: "sąskaita", withResults: false } };
const failed: StatusLine = { text: "IMAP klaida: ryšys nutrūkęs", search: { query: "sąskaita", withResults: false } };

describe("shownStatus", () => {
  it.each<[string, StatusLine, string, boolean, string]>([
    ["the count beside its results", found, "sąskaita", true, "Serveryje rasta: 1"],
    ["the count with its results closed", found, "", false, ""],
    ["the count after another folder dropped the results", found, "sąskaita", false, ""],
    ["the count once the text changed", found, "sąskaitos", true, ""],
    ["the wait while the search runs", searching, "sąskaita ", false, "Ieškoma serveryje: „sąskaita“…"],
    ["a failed search while its text stays", failed, "sąskaita", false, "IMAP klaida: ryšys nutrūkęs"],
    ["a failed search once the text is emptied", failed, "", false, ""],
    ["any other text, whatever the search", { text: "Atnaujinta 01:36" }, "x", false, "Atnaujinta 01:36"],
  ])("%s", (_, line, text, remote, want) => {
    expect(shownStatus(line, text, remote)).toBe(want);
  });
});
