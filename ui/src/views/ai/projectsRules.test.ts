import { describe, expect, it } from "vitest";
import { assignLimit, folderGone, newRow, rowsToSave, withSuggestions, type ProjectRow } from "./projectsRules";

const saved = (id: number, name: string): ProjectRow => ({ id, name, description: "", threads: 3 });
const names = (rows: ProjectRow[]) => rows.map((r) => r.name);

describe("withSuggestions", () => {
  const rows = [saved(1, "Biudžetas"), newRow("  Svetainė ")];
  it.each<[string, string[], boolean, string[]]>([
    ["appending skips names already there, whatever case and blanks", ["biudžetas", "SVETAINĖ", " Kelionės "], false, ["Biudžetas", "  Svetainė ", " Kelionės "]],
    ["appending skips a name repeated among the suggestions", ["Kelionės", "kelionės "], false, ["Biudžetas", "  Svetainė ", "Kelionės"]],
    ["replacing takes the suggestions as they are", ["Biudžetas", "Kelionės"], true, ["Biudžetas", "Kelionės"]],
    ["nothing suggested keeps the rows when appending", [], false, ["Biudžetas", "  Svetainė "]],
  ])("%s", (_name, suggested, replace, want) => {
    const out = withSuggestions(rows, suggested.map((name) => ({ name, description: "" })), replace);
    expect(names(out)).toEqual(want);
    // Suggestions always come in as new projects; saved rows keep their ids.
    expect(out.filter((r) => r.id !== 0).map((r) => r.id)).toEqual(replace ? [] : [1]);
  });
});

describe("rowsToSave", () => {
  it("leaves out rows with a blank name", () => {
    expect(names(rowsToSave([saved(1, "Biudžetas"), newRow(""), newRow("  \t"), newRow("Kelionės")]))).toEqual(["Biudžetas", "Kelionės"]);
  });
});

describe("assignLimit", () => {
  it.each<[string, boolean, boolean, number]>([
    ["the first save", true, false, 200],
    ["a later save", false, false, 60],
    ["a later save that re-sorts everything", false, true, 200],
  ])("%s", (_name, hadNone, reassign, want) => expect(assignLimit(hadNone, reassign)).toBe(want));
});

describe("folderGone", () => {
  const list = [saved(1, "Biudžetas"), saved(12, "Svetainė")];
  it.each<[string, boolean]>([
    ["project:1", false],
    ["project:12", false],
    ["project:2", true],
    ["inbox", false],
    ["label:Label_1", false],
  ])("%s", (folder, gone) => expect(folderGone(folder, list)).toBe(gone));

  it("every project folder is gone when the list is empty", () => expect(folderGone("project:1", [])).toBe(true));
});
