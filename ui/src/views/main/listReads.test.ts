import { describe, expect, it } from "vitest";
import { ListReads, type Place } from "./listReads";

// Steps: "s:TEXT" types a search text, "f:ID" picks a folder, "reload" is a
// reload from elsewhere (an event, an action), "changed" the reload after a
// change was drawn, "drop" a mailbox switch.
function run(steps: string[]) {
  const asked: { place: Place; newest: () => boolean; done: Promise<void> }[] = [];
  const reads = new ListReads((place, newest) => {
    const done = Promise.resolve();
    asked.push({ place, newest, done });
    return done;
  });
  const changed: number[] = [];
  for (const step of steps) {
    if (step.startsWith("s:")) reads.moveTo({ ...reads.where, search: step.slice(2) });
    else if (step.startsWith("f:")) reads.moveTo({ ...reads.where, folder: step.slice(2) });
    else if (step === "reload") reads.ask();
    else if (step === "drop") reads.drop();
    else {
      const done = reads.reloadChanged();
      changed.push(asked.findIndex((a) => a.done === done));
    }
  }
  return {
    places: asked.map((a) => `${a.place.folder}/${a.place.search}`),
    changed,
    newest: asked.map((a, i) => (a.newest() ? i : -1)).filter((i) => i >= 0),
  };
}

describe("ListReads", () => {
  it.each<[string, string[], { places: string[]; changed: number[]; newest: number[] }]>([
    ["a key's read is asked at the key and taken by the reload after it", ["s:a", "changed"], { places: ["inbox/a"], changed: [0], newest: [0] }],
    ["a folder picked likewise", ["f:sent", "changed"], { places: ["sent/"], changed: [0], newest: [0] }],
    [
      "keys typed before the window drew the first: one read each, the last taken, the others no longer stored",
      ["s:a", "s:ab", "s:abc", "changed", "changed"],
      { places: ["inbox/a", "inbox/ab", "inbox/abc"], changed: [2, 2], newest: [2] },
    ],
    ["the same text again asks nothing", ["s:a", "s:a", "changed"], { places: ["inbox/a"], changed: [0], newest: [0] }],
    ["a text typed and taken back reads the list as it was", ["s:a", "s:", "changed"], { places: ["inbox/a", "inbox/"], changed: [1], newest: [1] }],
    [
      "a reload asked after the key is newer: the change takes that one",
      ["s:a", "reload", "changed"],
      { places: ["inbox/a", "inbox/a"], changed: [1], newest: [1] },
    ],
    ["a reload with no change asks anew", ["reload", "reload"], { places: ["inbox/", "inbox/"], changed: [], newest: [1] }],
    [
      "after a mailbox switch nothing in flight is stored and the change reads anew",
      ["s:a", "drop", "changed"],
      { places: ["inbox/a", "inbox/"], changed: [1], newest: [1] },
    ],
  ])("%s", (_name, steps, want) => {
    expect(run(steps)).toEqual(want);
  });

  it("a failed read at the key is the reload's to report", async () => {
    const reads = new ListReads(() => Promise.reject(new Error("Nepavyko")));
    reads.moveTo({ folder: "inbox", search: "a" });
    await expect(reads.reloadChanged()).rejects.toThrow("Nepavyko");
  });
});
