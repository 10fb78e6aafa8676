import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DraftSaver, type DraftCommands, type DraftFields } from "./draftSaver";
import { draftStore } from "./draftStore";
import { composeCopy, readComposeCopy } from "./localCopy";
import { installMemoryStorage } from "./memoryStorage.test-util";

let storage: Map<string, string>;

beforeEach(() => {
  storage = installMemoryStorage();
  vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());

const rec = (over: Partial<DraftFields> = {}): DraftFields => ({ to: "", cc: "", subject: "", body: "", attachments: ["/tmp/a.pdf"], ...over });

// A core whose save_draft answers only when the test says so.
function slowCore() {
  const calls: string[] = [];
  const pending: { input: Record<string, unknown>; answer: (id: string) => void; fail: (e: string) => void }[] = [];
  let next = 1;
  const commands: DraftCommands = {
    saveDraft: (input) =>
      new Promise((resolve, reject) => {
        calls.push(`save ${input.draft_id ?? "new"} ${String(input.body)}`);
        pending.push({ input, answer: resolve, fail: reject });
      }),
    deleteDraft: async (id) => {
      calls.push(`delete ${id}`);
    },
  };
  // Answers the oldest save: the same id for an update, a new one otherwise.
  const answer = async () => {
    const p = pending.shift()!;
    p.answer((p.input.draft_id as string | null) ?? `d${next++}`);
    await vi.advanceTimersByTimeAsync(0);
  };
  return { calls, pending, commands, answer };
}

describe("autosave timing", () => {
  it("never saves a subject alone; saves To and body 4 s after the last key; later saves reuse the id", async () => {
    const core = slowCore();
    const s = new DraftSaver("new", core.commands);
    s.edited(rec({ subject: "Tema" }), true);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(core.calls).toEqual([]);

    s.edited(rec({ to: "a@x.lt", body: "L" }), true);
    await vi.advanceTimersByTimeAsync(3_000);
    s.edited(rec({ to: "a@x.lt", body: "La" }), true);
    await vi.advanceTimersByTimeAsync(3_999);
    expect(core.calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(core.calls).toEqual(["save new La"]);
    expect(core.pending[0].input.attachments).toEqual([]);
    await core.answer();
    expect(s.state().draftId).toBe("d1");
    expect(s.state().savedAt).not.toBeNull();
    expect(JSON.parse(storage.get("draft:new:meta")!)).toEqual({ draftId: "d1" });

    s.edited(rec({ to: "a@x.lt", body: "Labas" }), true);
    await vi.advanceTimersByTimeAsync(4_000);
    expect(core.calls).toEqual(["save new La", "save d1 Labas"]);
  });

  it("does nothing while disabled, nor with a body but no To", async () => {
    const core = slowCore();
    const s = new DraftSaver("new", core.commands);
    s.edited(rec({ to: "a@x.lt", body: "x" }), false);
    await vi.advanceTimersByTimeAsync(5_000);
    s.edited(rec({ to: "  ", body: "x" }), true);
    await vi.advanceTimersByTimeAsync(5_000);
    s.update(rec({ to: "a@x.lt", body: "x" }));
    await vi.advanceTimersByTimeAsync(5_000);
    expect(core.calls).toEqual([]);
  });

  it("starts from the stored id, else the given one; a failed save changes nothing", async () => {
    draftStore.set("reply:t1:meta", { draftId: "stored" });
    expect(new DraftSaver("reply:t1", slowCore().commands, "given").state().draftId).toBe("stored");
    storage.set("draft:reply:t1:meta", "{not json");
    expect(new DraftSaver("reply:t1", slowCore().commands, "given").state().draftId).toBe("given");
    const core = slowCore();
    const s = new DraftSaver("reply:t2", core.commands);
    s.edited(rec({ to: "a@x.lt", body: "x" }), true);
    await vi.advanceTimersByTimeAsync(4_000);
    core.pending.shift()!.fail("Tinklo klaida");
    await vi.advanceTimersByTimeAsync(0);
    expect(s.state()).toEqual({ draftId: null, savedAt: null });
    s.edited(rec({ to: "a@x.lt", body: "xy" }), true);
    await vi.advanceTimersByTimeAsync(4_000);
    expect(core.calls).toEqual(["save new x", "save new xy"]);
  });

  it("an empty answer (a mailbox without server drafts) still counts as saved", async () => {
    const s = new DraftSaver("new", { saveDraft: async () => "", deleteDraft: async () => {} });
    s.edited(rec({ to: "a@x.lt", body: "x" }), true);
    await vi.advanceTimersByTimeAsync(4_000);
    expect(s.state().draftId).toBeNull();
    expect(s.state().savedAt).not.toBeNull();
    expect(storage.has("draft:new:meta")).toBe(false);
  });
});

// What each action does while a save is on its way, and which drafts the
// server ends with.
describe("autosave races", () => {
  async function firstSaveInFlight() {
    const core = slowCore();
    const s = new DraftSaver("new", core.commands);
    s.edited(rec({ to: "a@x.lt", body: "v1" }), true);
    await vi.advanceTimersByTimeAsync(4_000);
    return { core, s };
  }

  it("two quick saves: the second waits and updates the draft the first made", async () => {
    const { core, s } = await firstSaveInFlight();
    s.edited(rec({ to: "a@x.lt", body: "v2" }), true);
    await vi.advanceTimersByTimeAsync(4_000);
    s.edited(rec({ to: "a@x.lt", body: "v3" }), true);
    await vi.advanceTimersByTimeAsync(4_000);
    expect(core.calls).toEqual(["save new v1"]);
    await core.answer();
    expect(core.calls).toEqual(["save new v1", "save d1 v3"]);
    await core.answer();
    expect(s.state().draftId).toBe("d1");
  });

  it.each([
    { action: "send now", deleteServer: false, after: ["save new v1"] },
    { action: "send later or discard", deleteServer: true, after: ["save new v1", "delete d1"] },
  ])("$action settles the first save and uses its id", async ({ deleteServer, after }) => {
    const { core, s } = await firstSaveInFlight();
    s.edited(rec({ to: "a@x.lt", body: "v2" }), true);
    const settled = s.settle();
    await core.answer();
    expect(await settled).toBe("d1");
    s.clear(deleteServer);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(core.calls).toEqual(after);
    expect(storage.size).toBe(0);
  });

  it.each([
    { name: "clear while the first save runs deletes the draft it makes", deleteServer: false, update: false, want: ["save new v1", "delete d1"] },
    { name: "clear with deletion while the first save runs", deleteServer: true, update: false, want: ["save new v1", "delete d1"] },
    { name: "an update answered after a clear is left to the clear", deleteServer: true, update: true, want: ["save d9 v1", "delete d9"] },
  ])("$name", async ({ deleteServer, update, want }) => {
    const core = slowCore();
    if (update) draftStore.set("new:meta", { draftId: "d9" });
    const s = new DraftSaver("new", core.commands);
    s.edited(rec({ to: "a@x.lt", body: "v1" }), true);
    await vi.advanceTimersByTimeAsync(4_000);
    s.clear(deleteServer);
    await core.answer();
    expect(core.calls).toEqual(want);
    expect(s.state()).toEqual({ draftId: null, savedAt: null });
    expect(storage.size).toBe(0);
  });

  it("a save waiting behind one in flight is dropped by a clear", async () => {
    const { core, s } = await firstSaveInFlight();
    s.edited(rec({ to: "a@x.lt", body: "v2" }), true);
    await vi.advanceTimersByTimeAsync(4_000);
    s.clear(true);
    await core.answer();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(core.calls).toEqual(["save new v1", "delete d1"]);
  });

  it("a save waits for the lookup of a draft being adopted", async () => {
    const core = slowCore();
    const s = new DraftSaver("reply:t", core.commands);
    let found!: (id: string | null) => void;
    s.adoptWhen(new Promise((r) => (found = r)));
    s.edited(rec({ to: "a@x.lt", body: "x" }), true);
    await vi.advanceTimersByTimeAsync(4_000);
    expect(core.calls).toEqual([]);
    found("g7");
    await vi.advanceTimersByTimeAsync(0);
    expect(core.calls).toEqual(["save g7 x"]);
  });

  it("adopt takes an existing draft as its own", async () => {
    const core = slowCore();
    const s = new DraftSaver("reply:t", core.commands);
    s.adopt("g7");
    expect(JSON.parse(storage.get("draft:reply:t:meta")!)).toEqual({ draftId: "g7" });
    s.edited(rec({ to: "a@x.lt", body: "x" }), true);
    await vi.advanceTimersByTimeAsync(4_000);
    expect(core.calls).toEqual(["save g7 x"]);
  });
});

describe("local copy", () => {
  it.each([
    [{ to: "", cc: "", subject: "", body: "", files: [] }, null],
    [{ to: "", cc: "", subject: "", body: "", files: ["/a"] }, { to: "", cc: "", subject: "", body: "", files: ["/a"] }],
    [{ to: "", cc: "b@x.lt", subject: "", body: "", files: [] }, { to: "", cc: "b@x.lt", subject: "", body: "", files: [] }],
    [{ to: "", cc: "", subject: " ", body: "", files: [] }, { to: "", cc: "", subject: " ", body: "", files: [] }],
  ])("%j → %j", (c, want) => expect(composeCopy(c)).toEqual(want));

  it("reads back only well-formed fields; corrupt JSON is absent", () => {
    storage.set("draft:new", "{oops");
    expect(draftStore.get("new")).toBeUndefined();
    storage.set("draft:new", "5");
    expect(draftStore.get("new")).toBeUndefined();
    expect(readComposeCopy({ to: 1, cc: "c", files: ["a", 2] })).toEqual({ cc: "c", files: ["a"] });
    expect(readComposeCopy(undefined)).toEqual({});
  });
});
