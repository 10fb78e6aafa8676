import { describe, expect, it } from "vitest";
import type { ListItem } from "@/lib";
import { rowLabel } from "./rowLabel";

const now = new Date(2026, 11, 17, 12, 0);
const base: ListItem = {
  id: "m1",
  thread_id: "t1",
  from_addr: "Jonas Jonaitis <jonas@imone.lt>",
  to_addr: "Ona <ona@pastas.lt>",
  subject: "Sąskaita",
  snippet: "Sveiki",
  date: "",
  internal_date: new Date(2026, 11, 17, 10, 5).getTime(),
  is_unread: false,
  is_starred: false,
  has_attachments: false,
  thread_count: 1,
  summary: null,
  category: null,
  labels: "INBOX",
};

describe("rowLabel", () => {
  it.each<[string, Partial<ListItem>, boolean, string]>([
    ["read, alone", {}, false, "Jonas Jonaitis, Sąskaita, 10:05"],
    [
      "every state",
      { is_unread: true, is_starred: true, has_attachments: true, thread_count: 3 },
      false,
      "Jonas Jonaitis, Sąskaita, 10:05, neskaitytas, pažymėtas žvaigždute, yra priedų, 3 laiškai gijoje",
    ],
    ["twenty-one in the thread", { thread_count: 21 }, false, "Jonas Jonaitis, Sąskaita, 10:05, 21 laiškas gijoje"],
    ["no subject", { subject: "" }, false, "Jonas Jonaitis, (be temos), 10:05"],
    ["sent mail names the recipient", {}, true, "Kam: Ona, Sąskaita, 10:05"],
  ])("%s", (_n, change, outgoing, want) => {
    expect(rowLabel({ ...base, ...change }, outgoing, now)).toBe(want);
  });
});
