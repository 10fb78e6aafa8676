import { describe, expect, it } from "vitest";
import { changeCount, wordDiff } from "./wordDiff";

const show = (a: string, b: string) => wordDiff(a, b).map((s) => `${s.kind}:${s.text}`);

describe("wordDiff", () => {
  it.each([
    { name: "one word fixed", a: "Labas rytsa, Ona", b: "Labas rytas, Ona", want: ["same:Labas ", "del:rytsa,", "add:rytas,", "same: Ona"] },
    { name: "identical", a: "a b", b: "a b", want: ["same:a b"] },
    { name: "deletion comes first on a tie", a: "x", b: "y", want: ["del:x", "add:y"] },
    { name: "neighbouring changes join", a: "a b c", b: "a x y", want: ["same:a ", "del:b", "add:x", "same: ", "del:c", "add:y"] },
    { name: "a word added at the end", a: "Ačiū", b: "Ačiū labai", want: ["same:Ačiū", "add: labai"] },
    { name: "everything removed", a: "a  b", b: "", want: ["del:a  b"] },
    { name: "from nothing", a: "", b: "nauja", want: ["add:nauja"] },
    { name: "line breaks are white space tokens", a: "a\nb", b: "a\n\nb", want: ["same:a", "del:\n", "add:\n\n", "same:b"] },
  ])("$name", ({ a, b, want }) => expect(show(a, b)).toEqual(want));

  it("gives up past 4,000,000 cells and shows all of the new text as added", () => {
    const a = "w ".repeat(1000); // 2000 tokens
    const b = "v ".repeat(1000) + "z"; // 2001 tokens: 4,002,000 cells
    expect(wordDiff(a, b)).toEqual([{ text: b, kind: "add" }]);
    const b2 = "v ".repeat(1000); // exactly 4,000,000 cells: still compared
    expect(wordDiff(a, b2).length).toBeGreaterThan(1);
  });

  it.each([
    ["Labas rytsa", "Labas rytas", "1 pakeitimas"],
    ["a b c", "a x y", "2 pakeitimai"],
    ["a", "a", "0 pakeitimų"],
  ])("counts the additions of %j → %j", (a, b, want) => expect(changeCount(wordDiff(a, b))).toBe(want));
});
