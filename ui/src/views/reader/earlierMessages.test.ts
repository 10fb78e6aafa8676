import { describe, expect, it } from "vitest";
import { earlierMissing } from "./earlierMessages";

const m = (id: string, references = "") => ({ message_id_header: id, references });

describe("earlierMissing", () => {
  it.each<[string, ReturnType<typeof m>[], number]>([
    ["a whole thread", [m("<a@x>"), m("<b@x>", "<a@x>"), m("<c@x>", "<a@x> <b@x>")], 0],
    ["the first three of a thread not fetched", [m("<d@x>", "<a@x> <b@x> <c@x>"), m("<e@x>", "<a@x> <b@x> <c@x> <d@x>")], 3],
    ["references folded over lines", [m("<c@x>", "<a@x>\r\n <b@x>")], 2],
    ["one message without references", [m("<a@x>")], 0],
    ["a message without an id of its own", [m("", "<a@x>"), m("<a@x>")], 0],
  ])("%s", (_, messages, want) => {
    expect(earlierMissing(messages)).toBe(want);
  });
});
