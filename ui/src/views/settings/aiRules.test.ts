import { describe, expect, test } from "vitest";
import { pickedModel } from "./aiRules";

describe("the model after fetching the list", () => {
  test.each<[string, string, string[], string]>([
    ["nothing typed takes the first", "", ["llama3.2", "qwen"], "llama3.2"],
    ["a listed model stays", "qwen", ["llama3.2", "qwen"], "qwen"],
    ["an unlisted typed model stays", "gpt-9", ["llama3.2", "qwen"], "gpt-9"],
    ["blanks count as nothing typed", "  ", ["llama3.2"], "llama3.2"],
    ["an empty list keeps nothing", "", [], ""],
  ])("%s", (_, current, names, want) => expect(pickedModel(current, names)).toBe(want));
});
